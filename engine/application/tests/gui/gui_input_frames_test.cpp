// Gui input in a running application on SDL's dummy video driver: a
// workspace of the world's Gui polls the real keyboard and mouse each frame
// from events pushed into SDL's queue, and links to controllers that die
// (destroyed virtual controllers, a program switch) are dropped cleanly.
#include "../application/application_fixture.h"
#include "../application/scoped_environment.h"

#include "gui/gui.h"
#include "input/input.h"
#include "input/win32_keyboard.h"
#include "world/world.h"

#include "platform/tests/input/input_test_support.h"

#include <SDL.h>

#include <cstring>

namespace {

class GuiInputFramesTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        kvl_test::ApplicationFixture::SetUp();
        environment.set("SDL_VIDEODRIVER", "dummy");
        write_game_context();
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        input_test::push_focus(true);
        frame();
        ASSERT_EQ(run("ws = World:gui():create_screen_workspace() target = ws:panel():panel() return ws:width()"),
                  "1280");
        workspace = World::instance()->gui()->workspaces().back();
    }
    void frame() { EXPECT_FALSE(application->run_frame()); }
    static void push_text(const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
        SDL_PushEvent(&event);
    }

    kvl_test::ScopedEnvironment environment;
    gui::Workspace* workspace = nullptr;
};

TEST_F(GuiInputFramesTest, TheKeyboardGivesReleasesAndClicksThenPressesThenTheText) {
    run(R"(
        order = {}
        local function note(what) return function(_, value) order[#order + 1] = what .. " " .. value end end
        target:key_press(note("press"))
        target:key_release(note("release"))
        target:key_click(note("click"))
        target:enter_text(note("text"))
        ws:connect_keyboard(Input:keyboard()))");
    input_test::push_key(SDL_SCANCODE_A, true);
    frame();
    EXPECT_EQ(run("return table.concat(order, ';')"), "press a");
    run("order = {}");
    input_test::push_key(SDL_SCANCODE_A, false);
    input_test::push_key(SDL_SCANCODE_B, true);
    push_text("hi");
    frame();
    EXPECT_EQ(run("return table.concat(order, ';')"), "release a;click a;press b;text hi");
    input_test::push_key(SDL_SCANCODE_B, false);
    frame();
}

TEST_F(GuiInputFramesTest, TheRealMouseInRelativeModeMovesThePointerByTheMotion) {
    // The mouse is acquired in the frame after the focus came; motion
    // before that is not the game's.
    frame();
    run(R"(
        moves = {}
        target:mouse_move(function(_, x, y, dx, dy) moves[#moves + 1] = string.format("%g %g %g %g", x, y, dx, dy) end)
        Input:mouse():set_smoothing(0)
        ws:feed_mouse_position(100, 200)
        moves = {}
        ws:connect_mouse(Input:mouse(), 2))");
    input_test::push_motion(7, -3);
    frame();
    EXPECT_EQ(run("return string.format('%g %g', ws:mouse_position())"), "114 194");
    EXPECT_EQ(run("return table.concat(moves, ';')"), "114 194 14 -6");
    // No motion: the pointer stays and nothing is sent.
    frame();
    EXPECT_EQ(run("return #moves"), "1");
}

TEST_F(GuiInputFramesTest, AConnectedVirtualControllerDestroyedBeforeTheUpdateIsDropped) {
    run(R"(
        pad = Input:create_virtual_controller("pad")
        pad:connect(Input:keyboard(), "space", "jump")
        ws:connect_mouse(pad)
        ws:connect_keyboard(pad)
        ws:connect_controller(pad, true)
        ws:connect_controller(Input:keyboard(), false))");
    ASSERT_EQ(workspace->controller_links().size(), 2u);
    frame();
    run("Input:destroy_virtual_controller(pad)");
    frame();
    EXPECT_EQ(workspace->mouse().controller.proxy(), nullptr);
    EXPECT_EQ(workspace->keyboard(), nullptr);
    ASSERT_EQ(workspace->controller_links().size(), 1u);
    EXPECT_EQ(workspace->controller_links()[0].controller.get(), Input::instance()->keyboard());
}

TEST_F(GuiInputFramesTest, AProgramSwitchWithLinksInPlaceLeavesNoDeadLink) {
    run(R"(
        pad = Input:create_virtual_controller("pad")
        target:button_press(function() end)
        ws:connect_mouse(pad)
        ws:connect_keyboard(pad)
        ws:connect_controller(pad, true))");
    frame();
    // The switch destroys the old program's virtual controllers and its state.
    application->exec_program("main", "main");
    frame();
    EXPECT_EQ(workspace->mouse().controller.proxy(), nullptr);
    EXPECT_EQ(workspace->keyboard(), nullptr);
    EXPECT_TRUE(workspace->controller_links().empty());
}

} // namespace
