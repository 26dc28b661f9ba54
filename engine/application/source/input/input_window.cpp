#include "input/input_window.h"

#include "application/application.h"
#include "context/context.h"
#include "render/render_interface.h"

#include "korvelx/render/engine_window.h"

namespace input_window {

namespace {
kvl::EngineWindow* game_window() {
    Application* application = Application::instance();
    if (!application || !application->render_interface()) return nullptr;
    return application->render_interface()->window();
}
} // namespace

bool focused() {
    if (!Application::instance()) return true;
    kvl::EngineWindow* window = game_window();
    return !window || window->active();
}

void* handle() {
    kvl::EngineWindow* window = game_window();
    return window ? window->native_window() : nullptr;
}

bool disable_windows_key() {
    Application* application = Application::instance();
    return !application || application->context()._disable_windows_key;
}

} // namespace input_window
