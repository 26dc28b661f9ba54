// The input manager in a running application on SDL's dummy video driver:
// key, wheel and button events pushed into SDL's queue reach the keyboard
// and the mouse through the window's drain; scripts read them, add triggers
// and build virtual controllers.
#include "../application/application_fixture.h"
#include "../application/scoped_environment.h"

#include "application/application.h"
#include "input/input.h"
#include "input/win32_keyboard.h"

#include "platform/tests/input/input_test_support.h"

#include <SDL.h>

namespace {

using input_test::push_focus;
using input_test::push_key;
using input_test::push_mouse_button;
using input_test::push_wheel;

class InputFramesTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        kvl_test::ApplicationFixture::SetUp();
        environment.set("SDL_VIDEODRIVER", "dummy");
        write_game_context();
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        push_focus(true);
        frame();
    }
    void frame() { EXPECT_FALSE(application->run_frame()); }
    std::string lua(const std::string& chunk) { return run(chunk); }


    kvl_test::ScopedEnvironment environment;
};

TEST_F(InputFramesTest, ATriggerRunsOnceWithItsFiveArgumentsAndTheEdgesLastOneFrame) {
    ASSERT_EQ(lua(R"(
        calls = {}
        local keyboard = Input:keyboard()
        trigger_id = keyboard:add_trigger("space", function(index, name, controller_index, controller, id)
            calls[#calls + 1] = {index, name, controller_index, controller == Input:keyboard(), id}
        end)
        return trigger_id)"), "0");

    push_key(SDL_SCANCODE_SPACE, true);
    frame();
    EXPECT_EQ(lua("local k = Input:keyboard() return tostring(k:pressed('space')) .. tostring(k:down(57))"),
              "truetrue");
    EXPECT_EQ(lua("local c = calls[1] return #calls .. ':' .. c[1] .. ',' .. c[2] .. ',' .. c[3] .. ',' .. "
                  "tostring(c[4]) .. ',' .. c[5]"),
              "1:57,space,0,true,0");
    frame();
    EXPECT_EQ(lua("local k = Input:keyboard() return tostring(k:pressed('space')) .. tostring(k:down('space'))"),
              "falsetrue");
    EXPECT_EQ(lua("return #calls"), "1");
    push_key(SDL_SCANCODE_SPACE, false);
    frame();
    EXPECT_EQ(lua("local k = Input:keyboard() return tostring(k:released('space')) .. tostring(k:down('space'))"),
              "truefalse");
    EXPECT_EQ(lua("return #calls"), "1");
}

TEST_F(InputFramesTest, ACallbackRemovingALaterTriggerDoesNotStopItsCallThisFrame) {
    lua(R"(
        order = ""
        local keyboard = Input:keyboard()
        first = keyboard:add_trigger("a", function() order = order .. "first;" keyboard:remove_trigger(second) end)
        second = keyboard:add_trigger("a", function() order = order .. "second;" end))");
    push_key(SDL_SCANCODE_A, true);
    frame();
    EXPECT_EQ(lua("return order"), "first;second;");
    push_key(SDL_SCANCODE_A, false);
    push_key(SDL_SCANCODE_A, true);
    frame();
    frame();
    // Removed: the next press runs the first alone.
    EXPECT_EQ(lua("return order"), "first;second;");
    push_key(SDL_SCANCODE_A, false);
    frame();
    push_key(SDL_SCANCODE_A, true);
    frame();
    EXPECT_EQ(lua("return order"), "first;second;first;");
    push_key(SDL_SCANCODE_A, false);
    frame();
}

// Triggers whose callbacks destroy what the frame is walking: the first
// destroys its own virtual controller and every virtual controller after it,
// the second clears the keyboard's triggers. The later calls of the same
// frame still run, with nil for a controller that is gone, and the next press
// finds nothing left to call.
TEST_F(InputFramesTest, TriggersSurviveTheirCallbacksDestroyingControllersAndClearingTriggers) {
    lua(R"(
        order = ""
        local keyboard = Input:keyboard()
        first = Input:create_virtual_controller("first")
        first:connect(keyboard, "space", "jump")
        second = Input:create_virtual_controller("second")
        second:connect(keyboard, "space", "jump")
        first:add_trigger("jump", function(_, _, _, controller)
            order = order .. "first(" .. tostring(controller ~= nil) .. ");"
            Input:destroy_virtual_controller(first)
            Input:destroy_all_virtual_controllers()
        end)
        first:add_trigger("jump", function(_, _, _, controller)
            order = order .. "first again(" .. tostring(controller ~= nil) .. ");"
        end)
        second:add_trigger("jump", function() order = order .. "second;" end)
        keyboard:add_trigger("space", function() order = order .. "keyboard;" keyboard:clear_triggers() end)
        keyboard:add_trigger("space", function() order = order .. "keyboard again;" end))");
    push_key(SDL_SCANCODE_SPACE, true);
    frame();
    EXPECT_EQ(lua("return order"), "keyboard;keyboard again;first(true);first again(false);");
    EXPECT_EQ(lua("return tostring(first:alive()) .. tostring(second:alive())"), "falsefalse");
    push_key(SDL_SCANCODE_SPACE, false);
    frame();
    push_key(SDL_SCANCODE_SPACE, true);
    frame();
    EXPECT_EQ(lua("return order"), "keyboard;keyboard again;first(true);first again(false);");
    push_key(SDL_SCANCODE_SPACE, false);
    frame();
}

TEST_F(InputFramesTest, KeypadEnterAloneMakesEnterDownWithoutListingIt) {
    push_key(SDL_SCANCODE_KP_ENTER, true);
    frame();
    EXPECT_EQ(lua("local k = Input:keyboard() return tostring(k:down('enter')) .. tostring(k:pressed('enter')) .. "
                  "tostring(k:down('num enter'))"),
              "truetruetrue");
    EXPECT_EQ(lua("local list = Input:keyboard():down_list() return #list .. ':' .. list[1]"), "1:156");
    push_key(SDL_SCANCODE_KP_ENTER, false);
    frame();
    EXPECT_EQ(lua("local k = Input:keyboard() return tostring(k:released('enter')) .. tostring(k:down('enter'))"),
              "truefalse");
}

TEST_F(InputFramesTest, LosingTheFocusOrDisablingReleasesAHeldKeyWithoutATrigger) {
    lua(R"(
        released = 0
        seen_by_activate = ""
        function activate(active)
            local k = Input:keyboard()
            seen_by_activate = tostring(active) .. tostring(k:released('w')) .. tostring(k:down('w'))
        end
        Input:keyboard():add_release_trigger("w", function() released = released + 1 end))");
    push_key(SDL_SCANCODE_W, true);
    frame();
    EXPECT_EQ(lua("return tostring(Input:keyboard():down('w'))"), "true");
    // The reset's frame: "activate"(false) sees the key released.
    push_focus(false);
    frame();
    EXPECT_EQ(lua("return seen_by_activate"), "falsetruefalse");
    EXPECT_EQ(lua("return tostring(Input:keyboard():down('w'))"), "false");
    EXPECT_EQ(lua("return released"), "0");

    push_focus(true);
    frame();
    push_key(SDL_SCANCODE_W, true);
    frame();
    EXPECT_EQ(lua("return tostring(Input:keyboard():down('w'))"), "true");
    lua("Input:keyboard():set_enabled(false)");
    EXPECT_EQ(lua("local k = Input:keyboard() return tostring(k:released('w')) .. tostring(k:down('w'))"), "truefalse");
    frame();
    EXPECT_EQ(lua("return released .. tostring(Input:keyboard():down('w'))"), "0false");
    lua("Input:keyboard():set_enabled(true)");
    push_key(SDL_SCANCODE_W, false);
    frame();
}

TEST_F(InputFramesTest, AWheelStepPressesWheelUpOnceAndScalesTheAxis) {
    lua("Input:mouse():set_scale(Vector3(1, 1, 0.5))");
    push_wheel(1);
    frame();
    EXPECT_EQ(lua("local m = Input:mouse() return tostring(m:pressed('mouse wheel up')) .. ',' .. m:axis('mouse').z"),
              "true,60");
    frame();
    EXPECT_EQ(lua("local m = Input:mouse() return tostring(m:pressed('mouse wheel up')) .. ',' .. m:axis('mouse').z"),
              "false,0");
}

TEST_F(InputFramesTest, GoingDevicelessReleasesAHeldButton) {
    push_mouse_button(SDL_BUTTON_LEFT, true);
    frame();
    EXPECT_EQ(lua("return tostring(Input:mouse():down('0'))"), "true");
    lua("Input:mouse():set_deviceless(true)");
    EXPECT_EQ(lua("local m = Input:mouse() return tostring(m:released('0')) .. tostring(m:down('0'))"), "truefalse");
    push_mouse_button(SDL_BUTTON_LEFT, false);
    frame();
}

TEST_F(InputFramesTest, AVirtualButtonFollowsTheSpaceBarAndTheLeftMouseButton) {
    lua(R"(
        jump = Input:create_virtual_controller("player")
        jump:connect(Input:keyboard(), "space", "jump")
        jump:connect(Input:mouse(), "0", "jump"))");
    EXPECT_EQ(lua("return jump:num_buttons() .. jump:button_index('jump')"), "10");
    push_key(SDL_SCANCODE_SPACE, true);
    frame();
    EXPECT_EQ(lua("return tostring(jump:pressed('jump'))"), "true");
    push_key(SDL_SCANCODE_SPACE, false);
    frame();
    EXPECT_EQ(lua("return tostring(jump:released('jump'))"), "true");
    push_mouse_button(SDL_BUTTON_LEFT, true);
    frame();
    EXPECT_EQ(lua("return tostring(jump:pressed('jump'))"), "true");
    push_mouse_button(SDL_BUTTON_LEFT, false);
    frame();
}

TEST_F(InputFramesTest, AKeyOnAnAxisComponentMapsThroughTheRanges) {
    lua(R"(
        move = Input:create_virtual_controller()
        move:connect(Input:keyboard(), "button", "w", "axis", "walk", 1)
        ranged = Input:create_virtual_controller()
        ranged:connect(Input:keyboard(), "button", "w", "axis", "walk", 1, "range", 0, 1))");
    frame();
    EXPECT_EQ(lua("return move:axis('walk').y .. ',' .. ranged:axis('walk').y"), "-1,0");
    push_key(SDL_SCANCODE_W, true);
    frame();
    EXPECT_EQ(lua("return move:axis('walk').y .. ',' .. ranged:axis('walk').y"), "1,1");
    push_key(SDL_SCANCODE_W, false);
    frame();
    EXPECT_EQ(lua("return move:name()"), "");
}

TEST_F(InputFramesTest, AWholeAxisConnectsAsThreePairs) {
    lua(R"(
        look = Input:create_virtual_controller("look")
        look:connect(Input:mouse(), "mouse", "look"))");
    EXPECT_EQ(lua("return look:num_axes() .. look:axis_index('look')"), "10");
    push_wheel(1);
    frame();
    EXPECT_EQ(lua("return look:axis('look').z"), "120");
}

TEST_F(InputFramesTest, ADestroyedSourceReadsZeroFromTheNextUpdate) {
    lua(R"(
        inner = Input:create_virtual_controller("inner")
        inner:connect(Input:keyboard(), "space", "fire")
        outer = Input:create_virtual_controller("outer")
        outer:connect(inner, "fire", "fire"))");
    push_key(SDL_SCANCODE_SPACE, true);
    frame();
    EXPECT_EQ(lua("return outer:button('fire')"), "1");
    lua("Input:destroy_virtual_controller(inner)");
    frame();
    EXPECT_EQ(lua("return outer:button('fire') .. tostring(inner:alive())"), "0false");
    push_key(SDL_SCANCODE_SPACE, false);
    frame();
}

TEST_F(InputFramesTest, ConnectionsThatCannotWorkAreRefused) {
    lua("pad = Input:create_virtual_controller('pad')");
    // Equal source ends would divide by zero at each update.
    lua("pad:connect(Input:keyboard(), 'button', 'space', 'range', 1, 1, 'button', 'fire')");
    // A whole axis onto a button.
    lua("pad:connect(Input:mouse(), 'axis', 'mouse', 'button', 'fire')");
    // Only a keyword.
    lua("pad:connect(Input:keyboard(), 'button')");
    EXPECT_EQ(lua("return #pad:down_list() .. pad:num_buttons()"), "01");
    push_key(SDL_SCANCODE_SPACE, true);
    frame();
    EXPECT_EQ(lua("return pad:button('fire')"), "0");
    EXPECT_NE(lua("pad:connect(Input:keyboard(), 'button', 'no such key', 'button', 'fire')").find("source button"),
              std::string::npos);
    push_key(SDL_SCANCODE_SPACE, false);
    frame();
}

TEST_F(InputFramesTest, TheControllerListKeepsItsDevices) {
    // The keyboard, the mouse and the four pad slots.
    EXPECT_EQ(lua("return Input:num_real_controllers() .. Input:num_controllers()"), "66");
    EXPECT_EQ(lua("return Input:controller(0):type() .. ',' .. Input:controller(1):type() .. ',' .. "
                  "Input:controller(5):type()"),
              "win32_keyboard,win32_mouse,xbox_controller");
    EXPECT_EQ(lua("return tostring(Input:controller(6)) .. tostring(Input:controller(-1))"), "nilnil");
    EXPECT_EQ(lua("v = Input:create_virtual_controller('v') return Input:controller_index(v) .. v:type()"), "6virtual");
    // A device is not a virtual controller: it stays.
    lua("Input:destroy_virtual_controller(Input:keyboard())");
    EXPECT_EQ(lua("return Input:num_controllers() .. Input:controller_index(Input:keyboard())"), "70");
    lua("Input:destroy_virtual_controller(v)");
    EXPECT_EQ(lua("return Input:controller_index(v) .. Input:num_controllers()"), "-16");
    lua("Input:create_virtual_controller('w')");
    application->exec_program("main", "main");
    EXPECT_EQ(lua("return Input:num_controllers()"), "6");
    EXPECT_EQ(lua("return Input:keyboard():system_axis_name(0, 0)"), " x");
    EXPECT_NE(lua("return Input:mouse():system_axis_name(0, 3)").find("error"), std::string::npos);
    EXPECT_EQ(lua("return Input:mouse():system_axis_name(0, 2)"), "mouse z");
}

TEST_F(InputFramesTest, RenamingAButtonTwiceLeavesOnlyTheLastNameResolving) {
    lua("v = Input:create_virtual_controller('v') for i = 1, 6 do v:add_button('b' .. i) end");
    lua("v:name_button(5, 'first') v:name_button(5, 'second')");
    EXPECT_EQ(lua("return v:button_index('first') .. ',' .. v:button_index('second') .. ',' .. v:button_index('b6')"),
              "-1,5,-1");
    EXPECT_EQ(lua("return v:button_name(5)"), "second");
}

TEST_F(InputFramesTest, AScriptErrorForADeadControllerArgument) {
    lua("v = Input:create_virtual_controller('v') Input:destroy_virtual_controller(v)");
    EXPECT_NE(lua("return v:num_buttons()").find("error"), std::string::npos);
    EXPECT_EQ(lua("return Input:controller_index(v)"), "-1");
}

} // namespace
