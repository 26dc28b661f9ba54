// The sample game in-process, its frames run by Application::run_frame at a
// forced step of 1/60 s, with input pushed into SDL's queue: a held arrow
// key, then a virtual gamepad's left stick, walk the player's walker along
// the camera's right and forward on the ground, as the camera's own axes
// give them at the time; without input it stays where it stands; Escape
// quits.
#include "../application/sample_game.h"
#include "../application/scoped_environment.h"

#include "platform/input/input_layer.h"
#include "platform/tests/input/input_test_support.h"

#include "lauxlib.h"
#include "lua.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace sample_walker_input_test {

// The sample's own main program with the step forced and a reading of the
// walker's place and the camera's axes on the ground.
std::string sample_main() {
    std::ifstream in(std::string(KVL_SAMPLE_DIR) + "/data/lib/main.lua", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str() + R"lua(
local sample_init = init
function init()
    Application:set_forced_timestep(1 / 60)
    sample_init()
end
function walker_reading()
    local p = sample_walker.position()
    local q = sample_world.camera:new_rotation()
    local x, y = q:x(), q:y()
    return string.format("%.9g %.9g %.9g %.9g %.9g %.9g", p.x, p.y, x.x, x.y, y.x, y.y)
end
)lua";
}

class SampleWalkerInput : public ::testing::Test {
protected:
    void SetUp() override {
        environment.set("SDL_VIDEODRIVER", "dummy");
        direct_input = input_test::create_direct_input();
        ASSERT_NE(direct_input, nullptr);
        pad = std::make_unique<input_test::VirtualDevice>(input_test::gamepad_description(0x028E));
        platform::input::pump_events();
        game = std::make_unique<kvl_test::SampleGame>(false, sample_main());
        input_test::push_focus(true);
    }
    void TearDown() override {
        game.reset();
        pad.reset();
        if (direct_input) direct_input->Release();
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_FALSE(game->application->run_frame());
    }
    // The walker's x and y, the camera's x axis and y axis on the ground.
    struct Reading {
        double x = 0, y = 0, right_x = 0, right_y = 0, forward_x = 0, forward_y = 0;
    };
    Reading reading() {
        lua_State* L = game->application->interpreter()->state();
        const int top = lua_gettop(L);
        Reading r;
        lua_getglobal(L, "walker_reading");
        if (lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
        } else {
            std::istringstream in(lua_tostring(L, -1));
            in >> r.x >> r.y >> r.right_x >> r.right_y >> r.forward_x >> r.forward_y;
        }
        lua_settop(L, top);
        return r;
    }
    // Runs frames and expects the walker to have gone along right and
    // forward (in the camera's axes on the ground) from where it stood.
    void expect_walk(double right, double forward, int count) {
        const Reading before = reading();
        frames(count);
        const Reading after = reading();
        const double rl = std::hypot(before.right_x, before.right_y);
        const double fl = std::hypot(before.forward_x, before.forward_y);
        const double ex = right * before.right_x / rl + forward * before.forward_x / fl;
        const double ey = right * before.right_y / rl + forward * before.forward_y / fl;
        const double dx = after.x - before.x, dy = after.y - before.y;
        const double length = std::hypot(dx, dy);
        ASSERT_GT(length, 10.0) << "it did not walk";
        EXPECT_GT((dx * ex + dy * ey) / (length * std::hypot(ex, ey)), 0.9999) << dx << " " << dy;
    }

    kvl_test::ScopedEnvironment environment;
    dinput::IDirectInput8A* direct_input = nullptr;
    std::unique_ptr<input_test::VirtualDevice> pad;
    std::unique_ptr<kvl_test::SampleGame> game;
};

TEST_F(SampleWalkerInput, KeysThenThePadsLeftStickWalkTheWalkerInTheCamerasFrame) {
    // The pads are polled a slot at a time: let every slot be seen.
    frames(90);
    const Reading still = reading();
    frames(30);
    EXPECT_EQ(reading().x, still.x) << "no input, no walk";
    EXPECT_EQ(reading().y, still.y);

    const struct {
        SDL_Scancode key;
        double right, forward;
    } keys[] = {{SDL_SCANCODE_RIGHT, 1, 0}, {SDL_SCANCODE_W, 0, 1}, {SDL_SCANCODE_LEFT, -1, 0},
                {SDL_SCANCODE_S, 0, -1}};
    for (const auto& k : keys) {
        SCOPED_TRACE(SDL_GetScancodeName(k.key));
        input_test::push_key(k.key, true);
        frames(1);
        expect_walk(k.right, k.forward, 30);
        input_test::push_key(k.key, false);
        frames(2);
    }

    // SDL's stick y grows downwards: pushed up is forward.
    const struct {
        Sint16 x, y;
        double right, forward;
    } sticks[] = {{0, -32767, 0, 1}, {32767, 0, 1, 0}, {-32767, 32767, -1, -1}};
    for (const auto& s : sticks) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        SDL_JoystickSetVirtualAxis(pad->joystick(), SDL_CONTROLLER_AXIS_LEFTX, s.x);
        SDL_JoystickSetVirtualAxis(pad->joystick(), SDL_CONTROLLER_AXIS_LEFTY, s.y);
        frames(1);
        expect_walk(s.right, s.forward, 30);
    }
    SDL_JoystickSetVirtualAxis(pad->joystick(), SDL_CONTROLLER_AXIS_LEFTX, 0);
    SDL_JoystickSetVirtualAxis(pad->joystick(), SDL_CONTROLLER_AXIS_LEFTY, 0);
    frames(1);
    const Reading stopped = reading();
    frames(10);
    EXPECT_EQ(reading().x, stopped.x) << "the stick let go, it stands";

    // Escape ends the game: a frame answers that the program quit.
    input_test::push_key(SDL_SCANCODE_ESCAPE, true);
    bool quit = false;
    for (int i = 0; i < 5 && !quit; ++i)
        quit = game->application->run_frame();
    EXPECT_TRUE(quit);
    // The key state is the process's: the next test starts with Escape up.
    input_test::push_key(SDL_SCANCODE_ESCAPE, false);
    platform::input::pump_events();
}

} // namespace sample_walker_input_test
