// The engine window on SDL's dummy video driver, with events pushed into
// SDL's queue, and on the layer's recording twin where the test counts what
// the window asks of the system.
#include "korvelx/render/engine_window.h"

#include "korvelx/utility/log.h"

#include "platform/sdl/recording_layer.h"
#include "platform/sdl/sdl_layer.h"

#include "platform/tests/sdl/sdl_test_events.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class EngineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_TRUE(platform::sdl::layer().display_available());
    }
    void TearDown() override { SDL_ShowCursor(SDL_ENABLE); }

    void create(bool hide_cursor = false) {
        ASSERT_TRUE(window.create("korvelx", 640, 480, hide_cursor));
        window.process_messages(); // what creating it queued
        id = SDL_GetWindowID(static_cast<SDL_Window*>(window.native_window()));
    }
    void push_text(const char* text) { sdl_test::push_text(id, text); }
    void push_key(SDL_Keycode key, bool repeat = false) { sdl_test::push_key(id, key, repeat); }
    void push_window(SDL_WindowEventID what) { sdl_test::push_window(id, what); }

    kvl::EngineWindow window;
    Uint32 id = 0;
};

TEST_F(EngineWindowTest, TypedTextAndNamedKeysAreTakenApart) {
    create();
    push_text("a");
    push_key(SDLK_BACKSPACE);
    push_text("b");
    push_text("\xE2\x82\xAC\xF0\x9D\x84\x9E"); // a 3-byte and a 4-byte character stay whole
    window.process_messages();
    EXPECT_EQ(window.take_text(), "ab\xE2\x82\xAC\xF0\x9D\x84\x9E");
    EXPECT_EQ(window.take_text(), "");
    EXPECT_STREQ(window.pop_key().c_str(), "delete");
    EXPECT_TRUE(window.pop_key().empty());
}

TEST_F(EngineWindowTest, HeldArrowsQueueOneNameEachOldestFirst) {
    create();
    push_key(SDLK_LEFT);
    push_key(SDLK_LEFT, true);
    push_key(SDLK_LEFT, true);
    push_key(SDLK_UP);
    window.process_messages();
    push_key(SDLK_ESCAPE); // keys of a later pump wait behind
    window.process_messages();
    for (const char* expected : {"left", "left", "left", "up", "escape", ""})
        EXPECT_STREQ(window.pop_key().c_str(), expected);
}

TEST_F(EngineWindowTest, TheMouseKeepsItsPositionButtonsAndLastWheel) {
    create();
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = id;
    event.motion.x = 100;
    event.motion.y = 50;
    SDL_PushEvent(&event);
    for (Uint8 button : {SDL_BUTTON_LEFT, SDL_BUTTON_X2}) {
        event = {};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.windowID = id;
        event.button.button = button;
        SDL_PushEvent(&event);
    }
    for (int steps : {2, -1}) {
        event = {};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = id;
        event.wheel.y = steps;
        SDL_PushEvent(&event);
    }
    window.process_messages();
    EXPECT_EQ(window.mouse_x(), 100.0f);
    EXPECT_EQ(window.mouse_y(), 50.0f);
    EXPECT_EQ(window.wheel(), -120.0f); // the last step, not the sum
    const bool expected[] = {true, false, false, false, true};
    for (int which = 1; which <= 5; ++which) EXPECT_EQ(window.button(which), expected[which - 1]) << which;
}

TEST_F(EngineWindowTest, FocusChangesAreReportedOnceWithTheActiveFlag) {
    create(true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE); // hidden over the new window
    EXPECT_FALSE(window.take_focus_change().changed);

    push_window(SDL_WINDOWEVENT_FOCUS_LOST);
    window.process_messages();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    kvl::EngineWindow::FocusChange change = window.take_focus_change();
    EXPECT_TRUE(change.changed);
    EXPECT_FALSE(change.active);

    push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
    window.process_messages();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    change = window.take_focus_change();
    EXPECT_TRUE(change.changed);
    EXPECT_TRUE(change.active);
    EXPECT_TRUE(window.active());
    change = window.take_focus_change();
    EXPECT_FALSE(change.changed);
    EXPECT_TRUE(change.active);
}

TEST_F(EngineWindowTest, AClosedWindowOnlyMarksItselfClosing) {
    create();
    kvl::LogCapture log;
    push_window(SDL_WINDOWEVENT_CLOSE);
    window.process_messages();
    EXPECT_TRUE(window.closing());
    EXPECT_TRUE(log.contains("INF", "APPLICATION FORCED TO CLOSE"));
    EXPECT_TRUE(window.exists());
}

TEST_F(EngineWindowTest, TheWindowIsMadeHiddenCentredAndShownOnRequest) {
    int desktop_width = 0, desktop_height = 0;
    ASSERT_TRUE(platform::sdl::layer().desktop_size(desktop_width, desktop_height));
    create();
    auto* sdl_window = static_cast<SDL_Window*>(window.native_window());
    EXPECT_EQ(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_SHOWN, 0u);
    EXPECT_EQ(window.x(), (desktop_width - 640) / 2);
    EXPECT_EQ(window.y(), (desktop_height - 480) / 2);
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdl_window, &x, &y);
    EXPECT_EQ(x, window.x());
    EXPECT_EQ(y, window.y());

    // The client area's corner goes to the stored position.
    window.set_client_size(320, 200);
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl_window, &width, &height);
    SDL_GetWindowPosition(sdl_window, &x, &y);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(x, window.x());
    EXPECT_EQ(y, window.y());
    window.centre();
    EXPECT_EQ(window.x(), (desktop_width - 320) / 2);
    EXPECT_EQ(window.y(), (desktop_height - 200) / 2);

    EXPECT_TRUE(window.show(true));
    EXPECT_FALSE(window.show(false));
    EXPECT_GT(window.refresh_rate(), 0);
}

TEST(EngineWindowPlacement, SmallerWindowsAreCentredOthersStartAtTheEdge) {
    struct {
        int desktop, size, origin;
    } const cases[] = {{1920, 1280, 320}, {1080, 720, 180}, {1920, 2560, 0}, {1080, 1080, 0}, {1081, 720, 180}};
    for (const auto& c : cases)
        EXPECT_EQ(kvl::EngineWindow::centred_origin(c.desktop, c.size), c.origin) << c.desktop << " " << c.size;
}

TEST(EngineWindowRecorded, ACreatedWindowSitsCentredOnTheDesktop) {
    platform::sdl::RecordingLayerScope scope; // a 1920 x 1080 desktop, no window
    kvl::EngineWindow window;
    EXPECT_FALSE(window.create("korvelx", 1280, 720, false));
    EXPECT_EQ(window.x(), 320);
    EXPECT_EQ(window.y(), 180);
    kvl::EngineWindow wide;
    wide.create("korvelx", 2048, 720, false);
    EXPECT_EQ(wide.x(), 0);
    EXPECT_EQ(wide.y(), 180);
}

TEST(EngineWindowRecorded, TheCursorIsTestedBeforeEachChange) {
    platform::sdl::RecordingLayerScope scope;
    kvl::EngineWindow window;
    window.hide_cursor();
    window.hide_cursor();
    EXPECT_EQ(scope.recording.cursor_changes(), 1);
    window.show_cursor();
    window.show_cursor();
    EXPECT_EQ(scope.recording.cursor_changes(), 2);
    scope.recording.display = false; // the system cannot tell: nothing changes
    window.hide_cursor();
    EXPECT_EQ(scope.recording.cursor_changes(), 2);
}

TEST(EngineWindowRecorded, WithoutAWindowEveryOperationIsHarmless) {
    platform::sdl::RecordingLayerScope scope;
    kvl::EngineWindow window;
    window.process_messages();
    window.centre();
    window.activate();
    EXPECT_FALSE(window.show(true));
    EXPECT_EQ(window.refresh_rate(), 60);
    EXPECT_EQ(window.take_text(), "");
    EXPECT_TRUE(window.pop_key().empty());
    EXPECT_FALSE(window.take_focus_change().changed);
    EXPECT_EQ(window.native_window(), nullptr);
}

} // namespace
