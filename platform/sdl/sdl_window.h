#pragma once
// The engine window as SDL gives it: a top-level window made hidden, its
// client area placed and sized, shown, raised and given an icon, and the
// events of the calling thread's queue turned into the few the engine reads.
#include <memory>
#include <string>
#include <vector>

namespace platform::sdl {

struct Picture;

// One thing the window heard. Keys carry the engine's names: Backspace,
// Tab, Return (either) and Escape are "delete", "tab", "enter", "escape";
// the arrows "left", "up", "right", "down". Typed text is whole UTF-8.
struct WindowEvent {
    enum class Kind { moved, resized, exposed, text, key, mouse_move, button, wheel, focus, close };
    Kind kind = Kind::exposed;
    int x = 0; // moved: client position; resized: client width; mouse_move: position
    int y = 0; // moved: client position; resized: client height; mouse_move: position
    std::string text; // text: the characters; key: the key's name
    int button = 0;   // 1 left, 2 middle, 3 right, 4 first extra, 5 second extra
    bool pressed = false; // button: down; focus: gained
    int wheel = 0;        // 120 a step, positive away from the user
};

// Mouse buttons as WindowEvent::button names them.
enum MouseButton { mouse_left = 1, mouse_middle = 2, mouse_right = 3, mouse_x1 = 4, mouse_x2 = 5 };

// The sizes a window manager adds around the client area (0 where none is known).
struct FrameBorders {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class SystemWindow {
public:
    virtual ~SystemWindow() = default;
    // Places the client area's top-left corner.
    virtual void move_client(int x, int y) = 0;
    virtual void resize_client(int width, int height) = 0;
    virtual void client_position(int& x, int& y) const = 0;
    virtual void client_size(int& width, int& height) const = 0;
    virtual FrameBorders borders() const = 0;
    virtual void show(bool visible) = 0;
    virtual bool visible() const = 0;
    // Restores a minimised window and raises it with the input focus.
    virtual void restore() = 0;
    // Gives it the input focus.
    virtual void focus() = 0;
    virtual void set_icon(const Picture& icon) = 0;
    // The refresh rate of the display the window is on, in hertz; 0 when unknown.
    virtual int refresh_rate() const = 0;
    // Fills the client area with black (until a renderer draws it).
    virtual void paint_black() = 0;
    // Every queued event of this process that concerns this window, oldest
    // first; the queue is drained. The screen saver is held off while the
    // window has the focus.
    virtual std::vector<WindowEvent> take_events() = 0;
    // The SDL_Window behind it, for the renderer.
    virtual void* native() const = 0;
};

} // namespace platform::sdl

namespace platform::sdl::detail {
// SDL's own window, for the layer (callers go through layer().create_window).
std::unique_ptr<SystemWindow> create_sdl_window(const std::string& title, int x, int y, int width, int height);
} // namespace platform::sdl::detail
