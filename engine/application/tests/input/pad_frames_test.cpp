// Game controllers and pads in a running application on SDL's dummy video
// driver: a virtual joystick and a virtual gamepad attached through SDL are
// listed at set-up, read through the window's drain, and the pad's rumble
// reaches the gamepad's motors.
#include "../application/application_fixture.h"
#include "../application/scoped_environment.h"

#include "application/application.h"
#include "input/input.h"
#include "input/xbox_controller.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer.h"

#include "platform/tests/input/input_test_support.h"

#include <SDL.h>

namespace {

using input_test::push_focus;

struct PadRumbleCall {
    Uint16 low, high;
};

int record_pad_rumble(void* userdata, Uint16 low, Uint16 high) {
    static_cast<std::vector<PadRumbleCall>*>(userdata)->push_back({low, high});
    return 0;
}

constexpr int first_pad = 3;

class PadFramesTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        kvl_test::ApplicationFixture::SetUp();
        environment.set("SDL_VIDEODRIVER", "dummy");
        direct_input = input_test::create_direct_input();
        ASSERT_NE(direct_input, nullptr);
        stick = std::make_unique<input_test::VirtualDevice>(input_test::joystick_description(8, 12, 1, 0x0BB2));
        SDL_VirtualJoystickDesc description = input_test::gamepad_description(0x028E);
        description.userdata = &rumbles;
        description.Rumble = record_pad_rumble;
        pad = std::make_unique<input_test::VirtualDevice>(description);
        platform::input::pump_events();

        write_game_context();
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        push_focus(true);
        frame();
    }
    void TearDown() override {
        kvl_test::ApplicationFixture::TearDown();
        stick.reset();
        pad.reset();
        if (direct_input) direct_input->Release();
    }
    void frame() { EXPECT_FALSE(application->run_frame()); }
    InputController& controller(int index) { return *application->input()->controller(index); }
    // The timer's next frame, then the frame that hands the motors to SDL.
    void rumble_frame(float step) {
        timer.advance(step);
        frame();
        timer.advance(0.0f);
        frame();
    }

    kvl_test::ScopedEnvironment environment;
    dinput::IDirectInput8A* direct_input = nullptr;
    std::unique_ptr<input_test::VirtualDevice> stick, pad;
    std::vector<PadRumbleCall> rumbles;
    kvl::Timer timer;
};

TEST_F(PadFramesTest, SetUpListsTheJoystickOnceAndFourPads) {
    EXPECT_EQ(run(R"(
        local parts = {}
        for i = 0, Input:num_real_controllers() - 1 do parts[#parts + 1] = Input:controller(i):type() end
        return table.concat(parts, ","))"),
              "win32_keyboard,win32_mouse,win32_game_controller,xbox_controller,xbox_controller,xbox_controller,"
              "xbox_controller");
    EXPECT_EQ(run(R"(
        local stick = Input:controller(2)
        local names = {}
        for i = 0, stick:num_axes() - 1 do names[#names + 1] = stick:axis_name(i) end
        return table.concat(names, ",") .. ";" .. stick:num_buttons() .. ";" .. stick:name())"),
              "direction,rotation,slider,pov 0;12;Test Stick");
    // The gamepad sits in slot 0; slot 2 is empty and reads rest.
    EXPECT_EQ(run(R"(
        local function describe(c) return c:name() .. ":" .. tostring(c:connected()) .. ":" .. c:user_index() end
        return describe(Input:controller(3)) .. ";" .. describe(Input:controller(5)))"),
              "Xbox Controller 1:true:0;Xbox Controller 3:false:2");
    InputController& empty = controller(first_pad + 2);
    for (int i = 0; i < empty.num_buttons(); ++i) EXPECT_EQ(empty.button(i).value, 0.0f);
    for (int i = 0; i < empty.num_axes(); ++i) EXPECT_EQ(empty.axis(i).value, kvl::Vector3(0.0f, 0.0f, 0.0f));
}

TEST_F(PadFramesTest, TheJoysticksDeprecatedMethodsOnlyWarn) {
    kvl::LogCapture log;
    EXPECT_EQ(run("local s = Input:controller(2) s:set_axis_range(0, 0, -5, 5, true) "
                  "return s:axis_min(0, 0) .. ',' .. s:axis_max(0, 0)"),
              "-1,1");
    EXPECT_TRUE(log.contains("WRN", "Win32 controller: axis_min is deprectated\n"));
    EXPECT_TRUE(log.contains("WRN", "Win32 controller:  axis_max is deprectated\n"));
    EXPECT_TRUE(log.contains("WRN", "Win32 controller:  set_axis_range is deprectated\n"));
}

TEST_F(PadFramesTest, AHatPushedUpReadsNorth) {
    SDL_JoystickSetVirtualHat(stick->joystick(), 0, SDL_HAT_UP);
    // The first update after the focus gain acquires the device again.
    frame();
    frame();
    EXPECT_EQ(run("local v = Input:controller(2):axis('pov 0') return v.x .. ',' .. v.y .. ',' .. v.z"), "0,-1,0");
    SDL_JoystickSetVirtualHat(stick->joystick(), 0, SDL_HAT_CENTERED);
    frame();
    EXPECT_EQ(run("local v = Input:controller(2):axis('pov 0') return v.x .. ',' .. v.y .. ',' .. v.z"), "0,0,0");
}

TEST_F(PadFramesTest, SticksHaveXInputsDeadZonesAndTriggersTheButtonThreshold) {
    struct {
        Sint16 raw;
        float value;
    } const sticks[] = {{7849, 0.0f}, {-7849, 0.0f}, {32767, 1.0f}, {-32768, -1.0f}, {20308, 0.5f}};
    for (const auto& entry : sticks) {
        SDL_JoystickSetVirtualAxis(pad->joystick(), SDL_CONTROLLER_AXIS_LEFTX, entry.raw);
        frame();
        EXPECT_FLOAT_EQ(controller(first_pad).axis(0).value.x, entry.value) << entry.raw;
    }
    // SDL's full axis lands on 0..255: 12900 gives the byte 178, 13200 179.
    struct {
        Sint16 raw;
        bool down;
    } const triggers[] = {{12900, false}, {13200, true}, {32767, true}};
    for (const auto& entry : triggers) {
        SDL_JoystickSetVirtualAxis(pad->joystick(), SDL_CONTROLLER_AXIS_TRIGGERLEFT, entry.raw);
        frame();
        EXPECT_EQ(controller(first_pad).button(10).down, entry.down) << entry.raw;
    }
    EXPECT_EQ(controller(first_pad).button(10).value, 1.0f);
    SDL_JoystickSetVirtualButton(pad->joystick(), SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualButton(pad->joystick(), SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
    frame();
    EXPECT_EQ(run("local v = Input:controller(3):axis('dpad') return v.x .. ',' .. v.y"), "-1,1");
}

TEST_F(PadFramesTest, AnEnvelopeOnItsOwnTimerDrivesTheMotors) {
    lua_State* L = application->interpreter()->state();
    timer.push(L);
    lua_setglobal(L, "test_timer");
    ASSERT_EQ(run("return Input:controller(3):rumble{attack = 1, sustain = 2, release = 1, peak = 0.5, "
                  "timer = test_timer}"),
              "1");
    struct {
        float step;
        Uint16 speed;
    } const steps[] = {{0.5f, 16384}, {0.5f, 32768}, {2.0f, 32768}, {1.0f, 0}};
    float at = 0.0f;
    for (const auto& entry : steps) {
        rumble_frame(entry.step);
        at += entry.step;
        ASSERT_FALSE(rumbles.empty());
        EXPECT_EQ(rumbles.back().low, entry.speed) << at;
        EXPECT_EQ(rumbles.back().high, entry.speed) << at;
    }
    EXPECT_EQ(run("return Input:controller(3):is_rumble_playing(1)"), "true");
    rumble_frame(0.5f);
    EXPECT_EQ(run("return Input:controller(3):is_rumble_playing(1)"), "false");
}

TEST_F(PadFramesTest, EffectsAddUpToFullSpeedAndIdsAreNotReused) {
    EXPECT_EQ(run("local pad = Input:controller(3) return pad:rumble{peak = 0.8} .. ',' .. pad:rumble{peak = 0.8}"),
              "1,2");
    frame();
    frame();
    ASSERT_FALSE(rumbles.empty());
    EXPECT_EQ(rumbles.back().low, 65535);
    EXPECT_EQ(rumbles.back().high, 65535);
    EXPECT_EQ(run("local pad = Input:controller(3) pad:stop_rumble() return pad:rumble{engine = 'left', peak = 0.25}"),
              "3");
    frame();
    frame();
    EXPECT_EQ(rumbles.back().low, 16384);
    EXPECT_EQ(rumbles.back().high, 0);
    EXPECT_EQ(run("local pad = Input:controller(3) return pad:rumble_peak(3) .. ',' .. pad:rumble_peak(1)"), "0.25,0");
}

TEST_F(PadFramesTest, LosingTheFocusKeepsTheMotorsAndTheEffects) {
    lua_State* L = application->interpreter()->state();
    timer.push(L);
    lua_setglobal(L, "test_timer");
    run("Input:controller(3):rumble{attack = 1, peak = 1, timer = test_timer}");
    rumble_frame(0.5f);
    ASSERT_EQ(rumbles.back().low, 32768);
    push_focus(false);
    const size_t sent = rumbles.size();
    rumble_frame(0.25f);
    rumble_frame(0.25f);
    EXPECT_EQ(rumbles.size(), sent);
    push_focus(true);
    rumble_frame(0.25f);
    // Only the focused frames advanced the effect: 0.75 s of it.
    EXPECT_EQ(rumbles.back().low, 49151);
}

TEST_F(PadFramesTest, AnEffectWhoseTimerDiesGoesOnWall) {
    lua_State* L = application->interpreter()->state();
    {
        auto short_lived = std::make_unique<kvl::Timer>();
        short_lived->push(L);
        lua_setglobal(L, "short_timer");
        run("Input:controller(3):rumble{attack = 1000, peak = 1, timer = short_timer}");
    }
    // And a value that is no timer at all.
    run("Input:controller(3):rumble{attack = 1000, peak = 1, timer = 'wall'}");
    frame();
    frame();
    EXPECT_EQ(run("local pad = Input:controller(3) return tostring(pad:is_rumble_playing(1)) .. "
                  "tostring(pad:is_rumble_playing(2))"),
              "truetrue");
}

} // namespace
