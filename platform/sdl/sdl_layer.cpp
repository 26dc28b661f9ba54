#include "platform/sdl/sdl_layer.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform::sdl {

namespace {

std::mutex video_mutex;
bool video_started = false;
bool video_refused = false;

// SDL falls back to a driver without a screen when no display answers; that
// counts as a display only when asked for by name (tests ask for "offscreen").
bool screenless_fallback() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0)) return false;
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    return !asked || SDL_strcasecmp(asked, driver) != 0;
}

bool names_a_display(const char* variable) {
    const char* value = SDL_getenv(variable);
    return value && *value;
}

// Without a driver asked for by name, SDL tries Wayland first and libwayland
// prints to the terminal when no compositor answers: the environment says
// which display exists, and with none there is nothing to start.
bool choose_video_driver() {
    if (names_a_display("SDL_VIDEODRIVER") || names_a_display("WAYLAND_DISPLAY"))
        return true;
    if (!names_a_display("DISPLAY"))
        return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return true;
}

// Whether there is a display follows the environment of the moment: SDL's
// video is started once, by the first ask that names one, and a later ask
// whose environment names none is told there is none.
bool start_video() {
    std::lock_guard<std::mutex> lock(video_mutex);
    if (!choose_video_driver())
        return false;
    if (video_started || video_refused)
        return video_started;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Pop-up windows show a picture: the driver's own framebuffer, no
    // GPU renderer behind the window surface.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    video_started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (video_started && screenless_fallback()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started = false;
    }
    video_refused = !video_started;
    return video_started;
}

Uint32 box_flags(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::information:
        return SDL_MESSAGEBOX_INFORMATION;
    case MessageIcon::warning:
        return SDL_MESSAGEBOX_WARNING;
    case MessageIcon::error:
        break;
    }
    return SDL_MESSAGEBOX_ERROR;
}

// A surface in 0xAARRGGBB pixels over the picture's own memory.
SDL_Surface* surface_of(const Picture& picture) {
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(picture.pixels.data()), picture.width,
                                              picture.height, 32, picture.width * 4, SDL_PIXELFORMAT_ARGB8888);
}

Picture picture_of(SDL_Surface* surface) {
    Picture picture;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!converted) return picture;
    picture.width = converted->w;
    picture.height = converted->h;
    picture.pixels.resize(static_cast<size_t>(converted->w) * static_cast<size_t>(converted->h));
    SDL_LockSurface(converted);
    for (int y = 0; y < converted->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(converted->pixels) +
                                                            static_cast<size_t>(y) * static_cast<size_t>(converted->pitch));
        std::copy(row, row + converted->w, picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * converted->w);
    }
    SDL_UnlockSurface(converted);
    SDL_FreeSurface(converted);
    return picture;
}

class SdlPopupWindow : public PopupWindow {
public:
    explicit SdlPopupWindow(SDL_Window* window) : _window(window) {}
    ~SdlPopupWindow() override { SDL_DestroyWindow(_window); }

    bool set_opacity(int alpha) override { return SDL_SetWindowOpacity(_window, static_cast<float>(alpha) / 255.0f) == 0; }
    void center() override {
        SDL_Rect area;
        const int display = SDL_GetWindowDisplayIndex(_window);
        if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &area) != 0) return;
        int width = 0, height = 0;
        SDL_GetWindowSize(_window, &width, &height);
        SDL_SetWindowPosition(_window, area.x + (area.w - width) / 2, area.y + (area.h - height) / 2);
    }
    void show(const Picture& frame) override {
        if (_hidden) {
            SDL_ShowWindow(_window);
            SDL_RaiseWindow(_window);
            _hidden = false;
        }
        SDL_Surface* target = SDL_GetWindowSurface(_window);
        SDL_Surface* source = surface_of(frame);
        if (target && source) {
            SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
            SDL_BlitSurface(source, nullptr, target, nullptr);
            SDL_UpdateWindowSurface(_window);
        }
        SDL_FreeSurface(source);
    }
    void hide() override {
        SDL_HideWindow(_window);
        _hidden = true;
    }
    bool hidden() const override { return _hidden; }
    Picture contents() const override {
        SDL_Surface* surface = SDL_GetWindowSurface(_window);
        return surface ? picture_of(surface) : Picture{};
    }

private:
    SDL_Window* _window;
    std::atomic<bool> _hidden{true};
};

class SdlLayer : public Layer {
public:
    bool display_available() override { return start_video(); }

    int show_message_box(const MessageBoxRequest& request) override {
        if (!display_available()) {
            print_message_box(request);
            return request.default_button;
        }
        std::vector<SDL_MessageBoxButtonData> buttons;
        for (const MessageButton& button : request.buttons) {
            SDL_MessageBoxButtonData data{};
            data.buttonid = button.id;
            data.text = button.text.c_str();
            if (button.id == request.default_button)
                data.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            buttons.push_back(data);
        }
        SDL_MessageBoxData box{};
        box.flags = box_flags(request.icon);
        box.title = request.title.c_str();
        box.message = request.text.c_str();
        box.numbuttons = static_cast<int>(buttons.size());
        box.buttons = buttons.data();
        int pressed = request.default_button;
        if (SDL_ShowMessageBox(&box, &pressed) != 0) return -1;
        // Closed without a button: as its escape key would.
        return pressed < 0 ? request.default_button : pressed;
    }

    std::unique_ptr<PopupWindow> create_popup_window(const std::string& title, int width, int height) override {
        if (!display_available()) return nullptr;
        SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                              SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR |
                                                  SDL_WINDOW_HIDDEN);
        if (!window) return nullptr;
        return std::make_unique<SdlPopupWindow>(window);
    }

    std::unique_ptr<SystemWindow> create_window(const std::string& title, int x, int y, int width,
                                                int height) override {
        if (!display_available()) return nullptr;
        return detail::create_sdl_window(title, x, y, width, height);
    }

    bool desktop_size(int& width, int& height) override {
        SDL_Rect bounds;
        if (!display_available() || SDL_GetDisplayBounds(0, &bounds) != 0) return false;
        width = bounds.w;
        height = bounds.h;
        return true;
    }

    std::optional<bool> cursor_showing() override {
        if (!display_available()) return std::nullopt;
        return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
    }

    void set_cursor_shown(bool shown) override {
        if (display_available()) SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    }
};

SdlLayer sdl_layer;
std::atomic<Layer*> selected{nullptr};

} // namespace

std::optional<Picture> load_bmp(const std::string& path) {
    SDL_Surface* surface = SDL_LoadBMP(path.c_str());
    if (!surface) return std::nullopt;
    Picture picture = picture_of(surface);
    SDL_FreeSurface(surface);
    if (picture.width <= 0 || picture.height <= 0) return std::nullopt;
    return picture;
}

Layer& layer() {
    Layer* chosen = selected.load(std::memory_order_acquire);
    return chosen ? *chosen : sdl_layer;
}

void select_layer(Layer* replacement) { selected.store(replacement, std::memory_order_release); }

void release_thread_state() { SDL_TLSCleanup(); }

void print_message_box(const MessageBoxRequest& request) {
    std::fprintf(stdout, "%s\n%s\n", request.title.c_str(), request.text.c_str());
    std::fflush(stdout);
}

} // namespace platform::sdl
