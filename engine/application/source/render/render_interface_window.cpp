// The window's pump and focus, the pipe's flush, the gamma ramp and the
// shader configurations.
#include "render_interface.h"

#include "korvelx/korvel.h"
#include "korvelx/utility/log.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "platform/process/close_request.h"

#include <algorithm>
#include <cmath>
#include <exception>

void RenderInterface::pump_window_messages() {
    if (_window) _window->process_messages();
    if (platform::close_requested()) _closed = true;
}

kvl::EngineWindow::FocusChange RenderInterface::take_focus_change() {
    return _window ? _window->take_focus_change() : kvl::EngineWindow::FocusChange{};
}

int RenderInterface::focus_window() {
    if (!_window) return 0;
    _window->set_focus();
    return _window->show(true) ? 1 : 0;
}

void RenderInterface::flush_pipe(bool clear_debug_outputs, bool shutdown) {
    // No render thread to end: the renderer closes where the threaded one
    // closes it, as the render side's last work.
    if (shutdown) close_renderer();
    if (!clear_debug_outputs) return;
    if (kvl::Korvel* engine = kvl::Korvel::instance()) {
        engine->debug_outputs.collect();
        engine->debug_outputs.clear();
    }
}

void RenderInterface::set_brightness(float gamma) {
    // A gamma of 0 or below has no ramp: the device keeps the one it has.
    if (!_device || !(gamma > 0.0f)) return;
    kvl::GammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        const double level = std::clamp(std::pow(double(i) * 0.003921569, 1.0 / double(gamma)), 0.0, 1.0);
        const auto entry = static_cast<uint16_t>(65535.0 * level);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
    }
    _device->set_gamma_ramp(ramp);
}

// The shader libraries belong to the Direct3D device's shader manager: these
// hand it the path inside shader_config_call, which logs what the library
// raises and returns.
namespace {

template <class Call>
void shader_config_call(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        kvl::log_err << error.what() << std::endl;
    }
}

} // namespace

void RenderInterface::load_shader_config(const std::string& path) {
    if (!_d3d_device) return;
    shader_config_call([&] { _d3d_device->resource_manager().load_shader_library(path); });
}

void RenderInterface::unload_shader_config(const std::string& path) {
    if (!_d3d_device) return;
    shader_config_call([&] { _d3d_device->shader_manager().unload_library(path); });
}
