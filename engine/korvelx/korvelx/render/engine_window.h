#pragma once
// The one top-level window the engine draws into. It is made hidden and
// shown once the renderer is ready; its pump records the typed text, a few
// named keys, the mouse and the focus, which the application takes each
// frame. A close request only marks the window closing: the run loop ends
// the game normally from there.
#include "korvelx/collections/idstring.h"

#include "platform/sdl/sdl_window.h"
#include "platform/threads/critical_section.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>

namespace platform::sdl {
struct Picture;
}

namespace kvl {

class EngineWindow {
public:
    EngineWindow();
    ~EngineWindow();
    EngineWindow(const EngineWindow&) = delete;
    EngineWindow& operator=(const EngineWindow&) = delete;

    // Makes the window, hidden, with that client size centred on the
    // desktop; false (and no window) where none can be made. With hide
    // cursor the system cursor is hidden over the window while the game is
    // active.
    bool create(const std::string& title, int width, int height, bool hide_cursor);
    bool exists() const { return _window != nullptr; }

    // Where a window of that size sits on a desktop of that size: centred
    // when it is smaller, else at 0.
    static int centred_origin(int desktop, int size) { return size < desktop ? (desktop - size) / 2 : 0; }

    // Moves the whole window (client area and frame) to the desktop's centre.
    void centre();
    // Stores the client size and sets the client area to it at the stored position.
    void set_client_size(int width, int height);
    void resize(int width, int height) { set_client_size(width, height); }
    // Restores, raises and focuses the window.
    void activate();
    void restore() { activate(); }
    // Shows or hides the window; whether it is visible afterwards.
    bool show(bool visible);
    void set_focus();
    void set_icon(const platform::sdl::Picture& icon);
    // The display's refresh rate in hertz; 60 where the system cannot tell.
    int refresh_rate() const;

    // Handles every queued event of this process under the window's lock.
    void process_messages();
    // The text typed since the last call.
    std::string take_text();
    // The oldest queued key name, or the empty name.
    idstring pop_key();
    struct FocusChange {
        bool changed = false;
        bool active = false;
    };
    // Whether the focus changed since the last call (the flag is cleared)
    // and whether the game is active now.
    FocusChange take_focus_change();
    // Whether the game is active (the window has the focus).
    bool active() const;

    // The system cursor, tested before each change so hides and shows never pile up.
    void hide_cursor();
    void show_cursor();

    bool closing() const { return _closing.load(std::memory_order_acquire); }
    int x() const { return _x; }
    int y() const { return _y; }
    int width() const { return _width; }
    int height() const { return _height; }
    // Read without the lock, as single stores.
    float mouse_x() const { return _mouse_x.load(std::memory_order_relaxed); }
    float mouse_y() const { return _mouse_y.load(std::memory_order_relaxed); }
    float wheel() const { return _wheel.load(std::memory_order_relaxed); }
    // Left, middle, right, first and second extra button, as platform::sdl::MouseButton counts from 1.
    bool button(int which) const;
    // The SDL window behind it, for the renderer; null without a window.
    void* native_window() const;

private:
    void handle(const platform::sdl::WindowEvent& event);

    std::unique_ptr<platform::sdl::SystemWindow> _window;
    int _x = 0;
    int _y = 0;
    int _width = 0;
    int _height = 0;
    std::atomic<bool> _closing{false};
    bool _hide_cursor = false;
    std::string _text;
    std::deque<idstring> _keys;
    std::atomic<float> _mouse_x{0.0f};
    std::atomic<float> _mouse_y{0.0f};
    std::atomic<float> _wheel{0.0f};
    std::atomic<bool> _buttons[5] = {};
    bool _focus_changed = false;
    bool _active = false;
    mutable platform::CriticalSection _lock{4000};
};

} // namespace kvl
