#include "korvelx/render/engine_window.h"

#include "korvelx/utility/log.h"

#include "platform/sdl/sdl_layer.h"

namespace kvl {

EngineWindow::EngineWindow() = default;

EngineWindow::~EngineWindow() = default;

bool EngineWindow::create(const std::string& title, int width, int height, bool hide_cursor) {
    platform::ScopedLock guard(_lock);
    platform::sdl::Layer& layer = platform::sdl::layer();
    _width = width;
    _height = height;
    _hide_cursor = hide_cursor;
    int desktop_width = 0, desktop_height = 0;
    if (layer.desktop_size(desktop_width, desktop_height)) {
        _x = centred_origin(desktop_width, width);
        _y = centred_origin(desktop_height, height);
    }
    // The system places the frame around the client area it is given.
    _window = layer.create_window(title, _x, _y, width, height);
    if (!_window) return false;
    set_focus();
    if (_hide_cursor) this->hide_cursor();
    return true;
}

void EngineWindow::centre() {
    if (!_window) return;
    int desktop_width = 0, desktop_height = 0;
    if (!platform::sdl::layer().desktop_size(desktop_width, desktop_height)) return;
    int client_width = 0, client_height = 0;
    _window->client_size(client_width, client_height);
    const platform::sdl::FrameBorders frame = _window->borders();
    _x = centred_origin(desktop_width, client_width + frame.left + frame.right);
    _y = centred_origin(desktop_height, client_height + frame.top + frame.bottom);
    _window->move_client(_x + frame.left, _y + frame.top);
}

void EngineWindow::set_client_size(int width, int height) {
    _width = width;
    _height = height;
    if (!_window) return;
    _window->resize_client(width, height);
    _window->move_client(_x, _y);
}

void EngineWindow::activate() {
    if (!_window) return;
    _window->restore();
    _window->focus();
}

bool EngineWindow::show(bool visible) {
    if (!_window) return false;
    _window->show(visible);
    return _window->visible();
}

void EngineWindow::set_focus() {
    if (_window) _window->focus();
}

void EngineWindow::set_icon(const platform::sdl::Picture& icon) {
    if (_window) _window->set_icon(icon);
}

int EngineWindow::refresh_rate() const {
    const int rate = _window ? _window->refresh_rate() : 0;
    return rate > 0 ? rate : 60;
}

void EngineWindow::process_messages() {
    platform::ScopedLock guard(_lock);
    if (!_window) return;
    for (const platform::sdl::WindowEvent& event : _window->take_events()) handle(event);
}

void EngineWindow::handle(const platform::sdl::WindowEvent& event) {
    using Kind = platform::sdl::WindowEvent::Kind;
    switch (event.kind) {
    case Kind::moved:
        _x = event.x;
        _y = event.y;
        break;
    case Kind::resized:
        _width = event.x;
        _height = event.y;
        break;
    case Kind::exposed:
        _window->paint_black();
        break;
    case Kind::text:
        _text += event.text;
        break;
    case Kind::key:
        _keys.emplace_back(event.text.c_str());
        break;
    case Kind::mouse_move:
        _mouse_x.store(static_cast<float>(event.x), std::memory_order_relaxed);
        _mouse_y.store(static_cast<float>(event.y), std::memory_order_relaxed);
        break;
    case Kind::button:
        if (event.button >= platform::sdl::mouse_left && event.button <= platform::sdl::mouse_x2)
            _buttons[event.button - 1].store(event.pressed, std::memory_order_relaxed);
        break;
    case Kind::wheel:
        _wheel.store(static_cast<float>(event.wheel), std::memory_order_relaxed);
        break;
    case Kind::focus: {
        platform::ScopedLock guard(_lock);
        _active = event.pressed;
        _focus_changed = true;
        if (_hide_cursor) {
            if (_active)
                hide_cursor();
            else
                show_cursor();
        }
        break;
    }
    case Kind::close:
        // The run loop sees the flag and ends the game through its normal end.
        if (!_closing.exchange(true, std::memory_order_acq_rel))
            log_inf << "APPLICATION FORCED TO CLOSE" << std::endl;
        break;
    }
}

std::string EngineWindow::take_text() {
    platform::ScopedLock guard(_lock);
    std::string text;
    text.swap(_text);
    return text;
}

idstring EngineWindow::pop_key() {
    platform::ScopedLock guard(_lock);
    if (_keys.empty()) return idstring();
    const idstring key = _keys.front();
    _keys.pop_front();
    return key;
}

EngineWindow::FocusChange EngineWindow::take_focus_change() {
    platform::ScopedLock guard(_lock);
    FocusChange change{_focus_changed, _active};
    _focus_changed = false;
    return change;
}

bool EngineWindow::active() const {
    platform::ScopedLock guard(_lock);
    return _active;
}

void EngineWindow::hide_cursor() {
    platform::sdl::Layer& layer = platform::sdl::layer();
    if (layer.cursor_showing() == std::optional<bool>(true)) layer.set_cursor_shown(false);
}

void EngineWindow::show_cursor() {
    platform::sdl::Layer& layer = platform::sdl::layer();
    if (layer.cursor_showing() == std::optional<bool>(false)) layer.set_cursor_shown(true);
}

bool EngineWindow::button(int which) const {
    if (which < platform::sdl::mouse_left || which > platform::sdl::mouse_x2) return false;
    return _buttons[which - 1].load(std::memory_order_relaxed);
}

void* EngineWindow::native_window() const { return _window ? _window->native() : nullptr; }

} // namespace kvl
