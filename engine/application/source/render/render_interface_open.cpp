// Opening and closing the renderer: the settings file, the window, the device
// and its mode, the layer manager.
#include "render_interface.h"

#include "application_viewport.h"
#include "layer_manager.h"

#include "korvelx/render/nil_render_device.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/system_info.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/device/d3d_render_device_parameters.h"
#include "pc_d3d9_device/settings/hardware_enumeration.h"
#include "pc_d3d9_device/settings/render_settings_file.h"
#include "pc_d3d9_device/settings/render_settings_values.h"
#include "platform/d3d9/d3d9.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr const char* render_interface_open_source = "render_interface";

RenderInterface::DeviceMaker& render_interface_device_maker() {
    static RenderInterface::DeviceMaker maker;
    return maker;
}

// The Direct3D device reaches the engine window through these.
void install_engine_window_access() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        kvl::wd3d::D3DWindowAccess access;
        access.handle = [](kvl::EngineWindow* window) -> d3d9::HWND { return window->native_window(); };
        access.client_size = [](kvl::EngineWindow* window, int32_t& width, int32_t& height) {
            width = window->width();
            height = window->height();
        };
        access.resize = [](kvl::EngineWindow* window, int32_t width, int32_t height) { window->resize(width, height); };
        access.center = [](kvl::EngineWindow* window) { window->centre(); };
        kvl::wd3d::set_d3d_window_access(access);
    });
}

kvl::FileSystem& render_interface_files() {
    kvl::FileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files) throw kvl::ErrorWithCStack("[RenderInterface] No file system to read the render settings from");
    return *files;
}

} // namespace

void RenderInterface::set_device_maker(DeviceMaker maker) { render_interface_device_maker() = std::move(maker); }

void RenderInterface::read_settings(kvl::wd3d::D3DRenderDeviceParameters& parameters, bool window_exists) {
    kvl::wd3d::DefaultModeSource source;
    source.context_fullscreen = _context_fullscreen;
    // The "Compiling xml file" lines stay off while the file is read (the
    // reader restores the switch however it ends).
    if (kvl::wd3d::read_or_rewrite_render_settings(render_interface_files(), _settings_file,
                                                   kvl::wd3d::enumerate_hardware(), parameters, *_settings,
                                                   window_exists, source))
        _default_settings_written = true;
}

void RenderInterface::make_window(const kvl::wd3d::D3DRenderDeviceParameters& parameters) {
    auto window = std::make_unique<kvl::EngineWindow>();
    // Without a display and without SDL's dummy driver there is no window: the
    // device then draws headless.
    if (window->create(parameters.window_title, int(parameters.resolution_size[0]),
                       int(parameters.resolution_size[1]), true))
        _window = std::move(window);
}

void RenderInterface::make_device() {
    if (render_interface_device_maker()) {
        _device = render_interface_device_maker()();
        _d3d_device = nullptr;
        return;
    }
    install_engine_window_access();
    auto device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
    device->set_capability_map(_capabilities);
    device->ready = false;
    // Where the driver tells its video memory, quality choices use it.
    if (const d3d9::UINT megabytes = d3d9::AdapterVideoMemoryMB())
        kvl::SystemInfo::set_video_memory_mb(int32_t(std::min<d3d9::UINT>(megabytes, 0x7fffffff)));
    _d3d_device = device.get();
    _device = std::move(device);
}

bool RenderInterface::open_renderer(kvl::wd3d::D3DRenderDeviceParameters& parameters) {
    if (_loading) kvl::throw_check_failure(render_interface_open_source, __LINE__, "!_loading", "");
    kvl::log_inf << "[RenderInterface] open_renderer entered" << std::endl;
    kvl::log_inf << "[RenderInterface] Creating window" << std::endl;
    const bool had_window = _window != nullptr;
    _default_settings_written = false;
    read_settings(parameters, had_window);

    if (!had_window) make_window(parameters);
    if (parameters.windowed()) parameters.refresh_rate_hz = _window ? _window->refresh_rate() : 60;
    if (!had_window && _window) _window->centre();
    parameters.window = _window.get();
    RenderInterface::apply_render_settings();

    kvl::log_inf << "[RenderInterface] Creating device" << std::endl;
    if (!_device) make_device();
    _device->set_immediate_mode(false);
    kvl::log_inf << "[RenderInterface] Set up render device" << std::endl;
    const kvl::wd3d::HardwareConfiguration adapters = kvl::wd3d::enumerate_hardware();
    kvl::wd3d::publish_mode(parameters, adapters, *_settings);

    if (!had_window && _window) {
        _window->show(true);
        _window->set_focus();
    }

    // A device that is not the Direct3D one (the nil device) answers false for
    // every mode: that is no reason to replace the user's settings file.
    if (!_device->set_up_mode(parameters) && _d3d_device) {
        kvl::wd3d::DefaultModeSource source;
        source.context_fullscreen = _context_fullscreen;
        source.default_settings_written = true;
        kvl::wd3d::save_render_settings(render_interface_files(), _settings_file, adapters, nullptr, source);
        _default_settings_written = true;
        read_settings(parameters, had_window);
        parameters.window = _window.get();
        if (!_device->set_up_mode(parameters)) throw kvl::ErrorWithCStack("Failed setting up render device.");
    }

    const auto brightness = _settings->find(kvl::idstring("brightness"));
    if (brightness != _settings->end()) {
        const kvl::Variant& value = brightness->second;
        if (value.is_numeric()) RenderInterface::set_brightness(float(value.as_int()));
    }
    kvl::wd3d::store_lighting_resolution(*_settings, parameters.resolution_size[0], parameters.resolution_size[1]);
    RenderInterface::apply_render_settings();

    _layer_manager = std::make_unique<LayerManager>(_device.get());
    _layer_manager->load(_layers_file);
    _layer_manager->activate_layer_config(kvl::idstring("DEFAULT"));

    _device->set_user_word(0);
    _device->clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
    _device->present();
    if (_d3d_device) _d3d_device->ready = true;
    return true;
}

void RenderInterface::close_renderer() {
    kvl::log_inf << "[RenderInterface] close_renderer entered" << std::endl;
    RenderInterface::destroy_all_viewports();
    _layer_manager.reset();
    if (_device) _device->close();
}

void RenderInterface::close_layers() {
    destroy_all_viewports();
    _layer_manager.reset();
}

bool RenderInterface::set_mode(kvl::wd3d::D3DRenderDeviceParameters& parameters) {
    if (_window) {
        _window->restore();
        _window->set_focus();
        _window->process_messages();
    }
    // Before the renderer opens there is no device to refuse the mode.
    if (!_device) return true;
    parameters.window = _window.get();
    return _device->set_up_mode(parameters);
}

void RenderInterface::save_render_settings(const std::string& path,
                                           const kvl::wd3d::D3DRenderDeviceParameters* parameters) {
    kvl::wd3d::DefaultModeSource source;
    source.context_fullscreen = _context_fullscreen;
    source.default_settings_written = _default_settings_written;
    kvl::wd3d::save_render_settings(render_interface_files(), path, kvl::wd3d::enumerate_hardware(), parameters,
                                    source);
}

void RenderInterface::autodetect_render_settings() {
    kvl::wd3d::autodetect_render_settings(*_settings, kvl::SystemInfo::video_memory_mb(),
                                          kvl::SystemInfo::gpu_category(), kvl::wd3d::adapter_max_anisotropy());
}
