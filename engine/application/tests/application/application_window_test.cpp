// The frame's hand-over from the engine window, on SDL's dummy video driver
// with events pushed into SDL's queue: input reaches the input manager, focus
// changes reach the script's "activate", and a close ends the run loop
// through "destroy".
#include "application_fixture.h"
#include "scoped_environment.h"

#include "application/application.h"
#include "input/input.h"
#include "render/render_interface.h"

#include "korvelx/render/engine_window.h"

#include <SDL.h>

#include <cstring>

namespace {

class ApplicationWindowTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        kvl_test::ApplicationFixture::SetUp();
        environment.set("SDL_VIDEODRIVER", "dummy");
    }
    Application& start(const std::string& program) {
        write_game_context();
        write_project_database();
        write_program("main", program);
        EXPECT_TRUE(start_application());
        return *application;
    }
    std::string global(const char* name) {
        return run(std::string("return ") + name);
    }
    static void push_window(SDL_WindowEventID what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = static_cast<Uint8>(what);
        SDL_PushEvent(&event);
    }
    static void push_text(const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        SDL_PushEvent(&event);
    }
    static void push_key(SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
    }

    kvl_test::ScopedEnvironment environment;
};

const char* const activating_program = R"(
    calls = ""
    function init() end
    function update() end
    function render() end
    function activate(active) calls = calls .. tostring(active) .. ";" end
    function destroy() calls = calls .. "destroy;" end)";

TEST_F(ApplicationWindowTest, TheRendererMakesItsWindowOfTheSettingsSizeAndShowsIt) {
    Application& app = start(activating_program);
    kvl::EngineWindow* window = app.render_interface()->window();
    ASSERT_NE(window, nullptr);
    auto* sdl_window = static_cast<SDL_Window*>(window->native_window());
    EXPECT_NE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_SHOWN, 0u);
    // The default settings file's mode: the display cannot tell its own, so 1280 x 720.
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->height(), 720);
    EXPECT_EQ(app.device_parameters().window, window);
    EXPECT_EQ(app.render_interface()->focus_window(), 1);
    EXPECT_NE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_SHOWN, 0u);
}

TEST_F(ApplicationWindowTest, AFocusChangeCallsActivateFalseThenTrue) {
    Application& app = start(activating_program);
    app.exec_program("main", "main");
    EXPECT_FALSE(app.run_frame());
    EXPECT_EQ(global("calls"), "");

    push_window(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(app.run_frame());
    EXPECT_EQ(global("calls"), "false;");
    EXPECT_FALSE(app.in_focus());
    EXPECT_FALSE(app.run_frame()); // reported once
    EXPECT_EQ(global("calls"), "false;");

    push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_FALSE(app.run_frame());
    EXPECT_EQ(global("calls"), "false;true;");
    EXPECT_TRUE(app.in_focus());
}

TEST_F(ApplicationWindowTest, AnActiveWindowHandsOverItsTextAndOneKeyAFrame) {
    Application& app = start(activating_program);
    app.exec_program("main", "main");
    // Input typed while the game is inactive is not handed over.
    push_text("x");
    EXPECT_FALSE(app.run_frame());
    EXPECT_EQ(app.input()->text(), "");

    push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
    push_text("a");
    push_key(SDLK_BACKSPACE);
    push_text("b");
    push_key(SDLK_LEFT);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    SDL_PushEvent(&wheel);
    EXPECT_FALSE(app.run_frame());
    EXPECT_EQ(app.input()->text(), "xab");
    EXPECT_STREQ(app.input()->edit_key().c_str(), "delete");
    EXPECT_EQ(app.input()->window_mouse().wheel, 120.0f);
    EXPECT_FALSE(app.run_frame());
    EXPECT_EQ(app.input()->text(), "");
    EXPECT_STREQ(app.input()->edit_key().c_str(), "left");

    // The edit key is the latest focused frame's: an unfocused frame hands nothing over.
    push_key(SDLK_UP);
    EXPECT_FALSE(app.run_frame());
    EXPECT_STREQ(app.input()->edit_key().c_str(), "up");
    push_window(SDL_WINDOWEVENT_FOCUS_LOST);
    push_key(SDLK_DOWN);
    EXPECT_FALSE(app.run_frame());
    EXPECT_STREQ(app.input()->edit_key().c_str(), "up");
}

TEST_F(ApplicationWindowTest, ClosingTheWindowEndsTheGameThroughDestroy) {
    Application& app = start(activating_program);
    push_window(SDL_WINDOWEVENT_CLOSE);
    app.run(); // returns: the close ended the loop
    EXPECT_TRUE(app.render_interface()->window_closed());
    EXPECT_EQ(global("calls"), "destroy;");
}

} // namespace
