// The engine window's SDL side on SDL's dummy video driver: events pushed
// into SDL's queue come out as the engine's events.
#include "platform/sdl/sdl_layer.h"

#include "platform/tests/sdl/sdl_test_events.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using platform::sdl::WindowEvent;
using Kind = platform::sdl::WindowEvent::Kind;

class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(platform::sdl::layer().display_available());
        window = platform::sdl::layer().create_window("engine", 10, 20, 64, 48);
        ASSERT_NE(window, nullptr);
        window->take_events(); // what creating the window queued
        id = SDL_GetWindowID(static_cast<SDL_Window*>(window->native()));
    }

    void push_text(const char* text) { sdl_test::push_text(id, text); }
    void push_key(SDL_Keycode key, bool repeat = false) { sdl_test::push_key(id, key, repeat); }
    void push_window(SDL_WindowEventID what, Uint32 window_id, int data1 = 0, int data2 = 0) {
        sdl_test::push_window(window_id, what, data1, data2);
    }

    std::unique_ptr<platform::sdl::SystemWindow> window;
    Uint32 id = 0;
};

TEST_F(SdlWindowTest, TheWindowIsMadeHiddenWithItsClientArea) {
    EXPECT_FALSE(window->visible());
    int x = 0, y = 0, width = 0, height = 0;
    window->client_position(x, y);
    window->client_size(width, height);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    window->resize_client(80, 60);
    window->move_client(5, 7);
    window->client_position(x, y);
    window->client_size(width, height);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 60);
    window->show(true);
    EXPECT_TRUE(window->visible());
    window->show(false);
    EXPECT_FALSE(window->visible());
}

TEST_F(SdlWindowTest, KeysAndTextComeOutWithTheEngineNames) {
    push_text("a");
    push_key(SDLK_BACKSPACE);
    push_text("\xC3\xA9\xF0\x9F\x99\x82"); // two characters, the second outside 16 bits
    struct {
        SDL_Keycode key;
        const char* name;
    } const keys[] = {{SDLK_TAB, "tab"},   {SDLK_RETURN, "enter"}, {SDLK_KP_ENTER, "enter"},
                      {SDLK_ESCAPE, "escape"}, {SDLK_LEFT, "left"}, {SDLK_UP, "up"},
                      {SDLK_RIGHT, "right"},   {SDLK_DOWN, "down"}};
    for (const auto& key : keys) push_key(key.key);
    push_key(SDLK_a);     // typed text, no named key
    push_key(SDLK_LALT);  // Alt alone does nothing
    push_key(SDLK_DOWN, true);

    const std::vector<WindowEvent> events = window->take_events();
    ASSERT_EQ(events.size(), 3u + std::size(keys) + 1u);
    EXPECT_EQ(events[0].kind, Kind::text);
    EXPECT_EQ(events[0].text, "a");
    EXPECT_EQ(events[1].kind, Kind::key);
    EXPECT_EQ(events[1].text, "delete");
    EXPECT_EQ(events[2].kind, Kind::text);
    EXPECT_EQ(events[2].text, "\xC3\xA9\xF0\x9F\x99\x82");
    for (size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(events[3 + i].kind, Kind::key);
        EXPECT_EQ(events[3 + i].text, keys[i].name) << i;
    }
    EXPECT_EQ(events.back().text, "down"); // auto-repeat counts
    EXPECT_TRUE(window->take_events().empty());
}

TEST_F(SdlWindowTest, MouseMovesButtonsAndWheelSteps) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = id;
    event.motion.x = 12;
    event.motion.y = -3;
    SDL_PushEvent(&event);
    for (Uint8 button : {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT, SDL_BUTTON_X1, SDL_BUTTON_X2}) {
        event = {};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.windowID = id;
        event.button.button = button;
        SDL_PushEvent(&event);
    }
    event = {};
    event.type = SDL_MOUSEBUTTONUP;
    event.button.windowID = id;
    event.button.button = SDL_BUTTON_X1;
    SDL_PushEvent(&event);
    struct {
        int y;
        Uint32 direction;
        int wheel;
    } const wheels[] = {{1, SDL_MOUSEWHEEL_NORMAL, 120}, {-2, SDL_MOUSEWHEEL_NORMAL, -240},
                        {1, SDL_MOUSEWHEEL_FLIPPED, -120}};
    for (const auto& wheel : wheels) {
        event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = id;
        event.wheel.y = wheel.y;
        event.wheel.direction = wheel.direction;
        SDL_PushEvent(&event);
    }

    const std::vector<WindowEvent> events = window->take_events();
    ASSERT_EQ(events.size(), 1u + 5u + 1u + std::size(wheels));
    EXPECT_EQ(events[0].kind, Kind::mouse_move);
    EXPECT_EQ(events[0].x, 12);
    EXPECT_EQ(events[0].y, -3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(events[1 + i].kind, Kind::button);
        EXPECT_EQ(events[1 + i].button, platform::sdl::mouse_left + i);
        EXPECT_TRUE(events[1 + i].pressed);
    }
    EXPECT_EQ(events[6].button, platform::sdl::mouse_x1);
    EXPECT_FALSE(events[6].pressed);
    for (size_t i = 0; i < std::size(wheels); ++i) {
        EXPECT_EQ(events[7 + i].kind, Kind::wheel);
        EXPECT_EQ(events[7 + i].wheel, wheels[i].wheel) << i;
    }
}

TEST_F(SdlWindowTest, FocusHoldsOffTheScreenSaverAndOtherWindowsAreIgnored) {
    push_window(SDL_WINDOWEVENT_FOCUS_LOST, id + 1000); // another window's
    push_window(SDL_WINDOWEVENT_FOCUS_LOST, id);
    std::vector<WindowEvent> events = window->take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::focus);
    EXPECT_FALSE(events[0].pressed);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());

    push_window(SDL_WINDOWEVENT_FOCUS_GAINED, id);
    events = window->take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].pressed);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
}

TEST_F(SdlWindowTest, MovesSizesPaintsAndCloses) {
    push_window(SDL_WINDOWEVENT_MOVED, id, 30, 40);
    push_window(SDL_WINDOWEVENT_SIZE_CHANGED, id, 320, 200);
    push_window(SDL_WINDOWEVENT_EXPOSED, id);
    push_window(SDL_WINDOWEVENT_CLOSE, id);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    const std::vector<WindowEvent> events = window->take_events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, Kind::moved);
    EXPECT_EQ(events[0].x, 30);
    EXPECT_EQ(events[0].y, 40);
    EXPECT_EQ(events[1].kind, Kind::resized);
    EXPECT_EQ(events[1].x, 320);
    EXPECT_EQ(events[1].y, 200);
    EXPECT_EQ(events[2].kind, Kind::exposed);
    EXPECT_EQ(events[3].kind, Kind::close);
    EXPECT_EQ(events[4].kind, Kind::close);

    window->paint_black();
    SDL_Surface* surface = SDL_GetWindowSurface(static_cast<SDL_Window*>(window->native()));
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(SDL_LockSurface(surface), 0);
    const Uint32 pixel = *static_cast<const Uint32*>(surface->pixels);
    SDL_UnlockSurface(surface);
    Uint8 r = 255, g = 255, b = 255;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    EXPECT_EQ(r + g + b, 0);
}

TEST_F(SdlWindowTest, TheCursorAndTheDesktopAnswerThroughTheLayer) {
    platform::sdl::Layer& layer = platform::sdl::layer();
    int width = 0, height = 0;
    ASSERT_TRUE(layer.desktop_size(width, height));
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    layer.set_cursor_shown(false);
    EXPECT_EQ(layer.cursor_showing(), std::optional<bool>(false));
    layer.set_cursor_shown(true);
    EXPECT_EQ(layer.cursor_showing(), std::optional<bool>(true));
    EXPECT_GE(window->refresh_rate(), 0);
}

} // namespace
