#include "platform/sdl/sdl_window.h"

#include "platform/sdl/sdl_intake.h"
#include "platform/sdl/sdl_layer.h"

#include <SDL.h>

namespace platform::sdl {

namespace {

// The engine's name for a key it queues, or null for the others.
const char* engine_key_name(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE:
        return "delete";
    case SDLK_TAB:
        return "tab";
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return "enter";
    case SDLK_ESCAPE:
        return "escape";
    case SDLK_LEFT:
        return "left";
    case SDLK_UP:
        return "up";
    case SDLK_RIGHT:
        return "right";
    case SDLK_DOWN:
        return "down";
    default:
        return nullptr;
    }
}

// Events without a window (pushed, or while no window has the focus) count as ours.
bool concerns_window(Uint32 event_window, Uint32 window) { return event_window == 0 || event_window == window; }

class SdlSystemWindow : public SystemWindow {
public:
    explicit SdlSystemWindow(SDL_Window* window) : _window(window), _id(SDL_GetWindowID(window)) {
        detail::count_pumping_window(1);
    }
    ~SdlSystemWindow() override {
        detail::count_pumping_window(-1);
        SDL_DestroyWindow(_window);
    }

    void move_client(int x, int y) override { SDL_SetWindowPosition(_window, x, y); }
    void resize_client(int width, int height) override { SDL_SetWindowSize(_window, width, height); }
    void client_position(int& x, int& y) const override { SDL_GetWindowPosition(_window, &x, &y); }
    void client_size(int& width, int& height) const override { SDL_GetWindowSize(_window, &width, &height); }
    FrameBorders borders() const override {
        FrameBorders frame;
        if (SDL_GetWindowBordersSize(_window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) return {};
        return frame;
    }
    void show(bool visible) override {
        if (visible)
            SDL_ShowWindow(_window);
        else
            SDL_HideWindow(_window);
    }
    bool visible() const override { return (SDL_GetWindowFlags(_window) & SDL_WINDOW_SHOWN) != 0; }
    void restore() override {
        SDL_RestoreWindow(_window);
        SDL_RaiseWindow(_window);
    }
    void focus() override {
        // Drivers that cannot hand the focus over raise the window instead.
        if (SDL_SetWindowInputFocus(_window) != 0) SDL_RaiseWindow(_window);
    }
    void set_icon(const Picture& icon) override {
        if (icon.width <= 0 || icon.height <= 0) return;
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon.pixels.data()), icon.width, icon.height, 32,
                                               icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return;
        SDL_SetWindowIcon(_window, surface);
        SDL_FreeSurface(surface);
    }
    int refresh_rate() const override {
        const int display = SDL_GetWindowDisplayIndex(_window);
        SDL_DisplayMode mode{};
        if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0) return 0;
        return mode.refresh_rate;
    }
    void paint_black() override {
        // Once a renderer draws into the window it paints it itself.
        if (SDL_GL_GetCurrentWindow() == _window) return;
        SDL_Surface* surface = SDL_GetWindowSurface(_window);
        if (!surface) return;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(_window);
    }
    std::vector<WindowEvent> take_events() override {
        std::vector<WindowEvent> events;
        SDL_Event event;
        // The input layer sees every event before the window picks its own.
        EventIntake* intake = event_intake();
        if (intake) intake->before_drain();
        while (SDL_PollEvent(&event)) {
            if (intake) intake->take(event);
            translate(event, events);
        }
        if (intake) intake->after_drain();
        return events;
    }
    void* native() const override { return _window; }

private:
    void translate(const SDL_Event& event, std::vector<WindowEvent>& events) {
        using Kind = WindowEvent::Kind;
        WindowEvent out;
        switch (event.type) {
        case SDL_QUIT:
            out.kind = Kind::close;
            break;
        case SDL_WINDOWEVENT:
            if (!concerns_window(event.window.windowID, _id)) return;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_MOVED:
                out.kind = Kind::moved;
                out.x = event.window.data1;
                out.y = event.window.data2;
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                out.kind = Kind::resized;
                out.x = event.window.data1;
                out.y = event.window.data2;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
                out.kind = Kind::exposed;
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
                out.kind = Kind::focus;
                out.pressed = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                // The screen saver waits while the game has the focus.
                if (out.pressed)
                    SDL_DisableScreenSaver();
                else
                    SDL_EnableScreenSaver();
                break;
            case SDL_WINDOWEVENT_CLOSE:
                out.kind = Kind::close;
                break;
            default:
                return;
            }
            break;
        case SDL_TEXTINPUT:
            if (!concerns_window(event.text.windowID, _id) || event.text.text[0] == '\0') return;
            out.kind = Kind::text;
            out.text = event.text.text;
            break;
        case SDL_KEYDOWN: {
            if (!concerns_window(event.key.windowID, _id)) return;
            const char* name = engine_key_name(event.key.keysym.sym);
            if (!name) return;
            out.kind = Kind::key;
            out.text = name;
            break;
        }
        case SDL_MOUSEMOTION:
            if (!concerns_window(event.motion.windowID, _id)) return;
            out.kind = Kind::mouse_move;
            out.x = event.motion.x;
            out.y = event.motion.y;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!concerns_window(event.button.windowID, _id)) return;
            if (event.button.button < SDL_BUTTON_LEFT || event.button.button > SDL_BUTTON_X2) return;
            out.kind = Kind::button;
            out.button = event.button.button; // SDL numbers them as MouseButton does
            out.pressed = event.type == SDL_MOUSEBUTTONDOWN;
            break;
        case SDL_MOUSEWHEEL: {
            if (!concerns_window(event.wheel.windowID, _id) || event.wheel.y == 0) return;
            const int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            out.kind = Kind::wheel;
            out.wheel = steps * 120;
            break;
        }
        default:
            return;
        }
        events.push_back(std::move(out));
    }

    SDL_Window* _window;
    Uint32 _id;
};

} // namespace

namespace detail {

std::unique_ptr<SystemWindow> create_sdl_window(const std::string& title, int x, int y, int width, int height) {
    // A window the renderer can draw into with OpenGL where the driver has
    // it; otherwise (SDL's dummy driver) a plain one.
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!window) window = SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN);
    if (!window) return nullptr;
    // Typed characters arrive as text events.
    SDL_StartTextInput();
    return std::make_unique<SdlSystemWindow>(window);
}

} // namespace detail

} // namespace platform::sdl
