#include "render_interface.h"

#include "korvelx/korvel.h"
#include "platform/process/close_request.h"

RenderInterface::RenderInterface(bool threaded) : _threaded(threaded) { platform::install_close_request_handlers(); }

bool RenderInterface::create_window(const std::string& title, int width, int height) {
    if (_window) return true;
    auto window = std::make_unique<kvl::EngineWindow>();
    if (!window->create(title, width, height, true)) return false;
    _window = std::move(window);
    return true;
}

void RenderInterface::pump_messages() {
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

void RenderInterface::flush_pipe(bool shutdown) {
    if (_shut_down) return;
    if (kvl::Korvel* engine = kvl::Korvel::instance()) {
        engine->debug_outputs.collect();
        engine->debug_outputs.clear();
    }
    if (shutdown) _shut_down = true;
}

kvl::DebugOutputs& RenderInterface::debug_outputs() { return kvl::Korvel::instance()->debug_outputs; }
