// The sample's walker through the real executable at a forced time step of
// 1/60 s. Without input it stands where the sample put it, every bone in the
// idle animation's first key as the test's own description of the walker
// gives it, and it is drawn. Under an X server of our own a held key reaches SDL's queue
// through the window and walks the walker along the camera's right or
// forward on the ground, its footsteps logged half a walk cycle apart at
// the walk's footstep events.
#include "input_tool.h"
#include "sample_screenshot.h"
#include "sample_walker_steps.h"
#include "sample_world_run.h"

#include "../../engine/application/tests/scene/sample_walker_data.h"

#include "platform/d3d9/tests/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace sample_walker_game_test {

namespace fs = std::filesystem;

using sample_world_test::SampleWorld;
using shell_test::GameConsole;
using shell_test::GameProcess;

// The numbers after a "[test] NAME " line's head; empty when absent.
std::vector<double> test_line(const GameConsole& console, const std::string& name) {
    return kvl_test::test_line(console.lines(), name);
}

// A rotation's x and z axes, worked out from its quaternion.
std::array<double, 6> axes_of(const kvl::GQuat& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y),
            2 * (x * z + w * y),     2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
}

// In frame 150 each bone's place and axes under its parent, and where the
// walker stands; screenshots with the walker in frame 240 and without it in
// frame 242, once every body sleeps (the crates the sample's ray pushes in
// frame 120 creep until then, and only the walker may change the picture).
std::string bones_in_frame_150() {
    std::string names;
    for (const kvl_test::SceneNode& bone : kvl_test::sample_walker_bones())
        names += "\"" + bone.name + "\", ";
    return R"lua(
local world_update = update
function update(time, delta)
    world_update(time, delta)
    if test_frame == 150 then
        for _, name in ipairs({)lua" +
           names + R"lua(}) do
            local bone = sample_walker.unit:get_objects(name)[1]
            local p, q = bone:local_position(), bone:local_rotation()
            local x, z = q:x(), q:z()
            print(string.format("[test] bone_%s %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", name, p.x, p.y, p.z,
                x.x, x.y, x.z, z.x, z.y, z.z))
        end
        local p = sample_walker.position()
        print(string.format("[test] walker %.9g %.9g %.9g", p.x, p.y, p.z))
    elseif test_frame == 230 then
        -- The flag waves and the stopped car settles between the two
        -- shots: both are hidden in both.
        require("sample_flag").unit:set_visible(false)
        require("sample_car").unit:set_visible(false)
    elseif test_frame == 241 then
        sample_walker.unit:set_visible(false)
    end
end
local world_render, shots = render, {}
function render()
    world_render()
    for frame, name in pairs({[240] = "walker_shown.tga", [242] = "walker_hidden.tga"}) do
        if test_frame == frame and not shots[frame] then
            shots[frame] = true
            Application:screenshot(name)
        end
    end
end
)lua";
}

TEST_F(SampleWorld, WithoutInputTheWalkerStandsStillInTheIdlePose) {
    run_sample(250, "walker_idle", bones_in_frame_150());
    const std::vector<double> walker = test_line(*console, "walker");
    ASSERT_EQ(walker.size(), 3u) << last_output;
    // Where the sample spawns it.
    EXPECT_NEAR(walker[0], -350.0, 1e-4);
    EXPECT_NEAR(walker[1], -350.0, 1e-4);
    EXPECT_NEAR(walker[2], 0.0, 1e-4);
    for (const animation_test::BoneKeys& bone : kvl_test::sample_walker_idle_keys()) {
        const std::vector<double> pose = test_line(*console, "bone_" + bone.name);
        ASSERT_EQ(pose.size(), 9u) << bone.name << "\n" << last_output;
        // The root has no parent: its key is taken from where the unit
        // stands, unturned.
        kvl::Vector3 p = bone.positions.front().second;
        if (bone.name == "root")
            p = p + kvl::Vector3(-350, -350, 0);
        const std::array<double, 6> axes = axes_of(bone.rotations.front().second);
        const double expected[9] = {p.x, p.y, p.z, axes[0], axes[1], axes[2], axes[3], axes[4], axes[5]};
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(pose[size_t(i)], expected[i], 1e-4) << bone.name << " value " << i;
    }
    EXPECT_EQ(console->index_of("INF", "[sample] footstep"), -1) << last_output;

    // It is drawn: hiding it changes the picture left of and below the
    // stack (the middle of the screen), where it stands.
    shell_test::Screenshot shown, hidden;
    ASSERT_TRUE(shown.read(shell_test::find_screenshot(root, "walker_shown.tga"))) << last_output;
    ASSERT_TRUE(hidden.read(shell_test::find_screenshot(root, "walker_hidden.tga")));
    ASSERT_EQ(shown.width, hidden.width);
    int changed = 0;
    uint32_t right = 0, top = shown.height;
    for (uint32_t y = 0; y < shown.height; ++y)
        for (uint32_t x = 0; x < shown.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(shown.channel(x, y, c) - hidden.channel(x, y, c)) > 8) {
                    ++changed;
                    right = std::max(right, x);
                    top = std::min(top, y);
                    break;
                }
    EXPECT_GT(changed, 200);
    EXPECT_LT(right, shown.width / 2);
    EXPECT_GT(top, shown.height / 2);
}

// Once the walker is 1.2 m from its start: how far it went, and the
// camera's x and y axes then; the game quits.
const char* const quit_once_moved = R"lua(
local world_update = update
local moved = false
function update(time, delta)
    world_update(time, delta)
    if test_frame == 30 then print("[test] ready") end
    local p = sample_walker.position()
    local dx, dy = p.x - sample_walker.start.x, p.y - sample_walker.start.y
    if not moved and dx * dx + dy * dy > 120 * 120 then
        moved = true
        local q = sample_world.camera:new_rotation()
        local x, y = q:x(), q:y()
        print(string.format("[test] moved %.9g %.9g %.9g", dx, dy, p.z - sample_walker.start.z))
        print(string.format("[test] camera %.9g %.9g %.9g %.9g %.9g %.9g", x.x, x.y, x.z, y.x, y.y, y.z))
        Application:quit()
    end
end
)lua";

class SampleWalkerKeys : public SampleWorld {};

TEST_F(SampleWalkerKeys, AHeldKeyWalksTheWalkerAlongTheCameraOnTheGround) {
    if (!d3d9::testing::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
    d3d9::testing::Xvfb server;
    ASSERT_TRUE(server.start());
    if (shell_test::run_input_tool({"xdotool", "version"}, server.display) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    environment.emplace_back("DISPLAY", server.display);
    // The key, and the way it goes as the camera's right (1, 0) and forward (0, 1).
    const struct {
        const char* key;
        double right, forward;
    } cases[] = {{"Right", 1, 0}, {"w", 0, 1}, {"Down", 0, -1}, {"a", -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        write_main(sample_world_test::sample_run(read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua"), 3600,
                                                 quit_once_moved));
        const GameProcess run = start(game_arguments(), std::string("walker_") + c.key);
        GameConsole keys_console;
        connect(keys_console);
        ASSERT_TRUE(keys_console.wait_for("INF", "[test] ready")) << errors(run);
        // Held, not tapped: the frames read the key while it is down.
        EXPECT_EQ(shell_test::run_input_tool({"xdotool", "search", "--sync", "--name", "korvelx sample", "windowfocus",
                                              "--sync", "keydown", c.key},
                                             server.display),
                  0);
        keys_console.read_to_end();
        shell_test::run_input_tool({"xdotool", "keyup", c.key}, server.display);
        ASSERT_EQ(wait_status(run), 0) << errors(run);
        const std::vector<double> moved = test_line(keys_console, "moved");
        const std::vector<double> camera = test_line(keys_console, "camera");
        ASSERT_EQ(moved.size(), 3u) << output(run);
        ASSERT_EQ(camera.size(), 6u);
        // The camera's axes flattened onto the ground.
        const double rx = camera[0], ry = camera[1], fx = camera[3], fy = camera[4];
        const double rl = std::hypot(rx, ry), fl = std::hypot(fx, fy);
        const double ex = c.right * rx / rl + c.forward * fx / fl, ey = c.right * ry / rl + c.forward * fy / fl;
        const double length = std::hypot(moved[0], moved[1]);
        EXPECT_GT((moved[0] * ex + moved[1] * ey) / length, 0.9999) << moved[0] << " " << moved[1];
        EXPECT_NEAR(moved[2], 0.0, 1e-4) << "it stays on the ground";

        // 1.2 m at 1 m/s: at least two footsteps, each at a footstep event
        // of the walk, half a cycle apart.
        const std::vector<std::array<double, 2>> steps = sample_walker_steps::footsteps(keys_console);
        ASSERT_GE(steps.size(), 2u) << output(run);
        sample_walker_steps::expect_at_the_beat(steps);
    }
}

// From frame 420 on (the follow camera took over at 302): once a key moves
// the walker, the camera's x and y axes then; while it is held, the least
// and the greatest distance from the camera to the walker's body and the
// least depth of the walker ahead of the camera along its view on the
// ground; 2 s (120 steps) after the key first moved it, how far the walker
// went, and the game quits.
const char* const quit_two_seconds_after_follow = R"lua(
local follow_update = update
local held_at, from, nearest, farthest, least_ahead = nil, nil, math.huge, 0, math.huge
function update(time, delta)
    follow_update(time, delta)
    if test_frame == 420 then print("[test] ready") end
    if test_frame < 420 then return end
    local x, y = require("sample_input").move()
    if held_at == nil then
        if x == 0 and y == 0 then return end
        held_at, from = test_frame, sample_walker.position()
        local q = sample_world.camera:new_rotation()
        local cx, cy = q:x(), q:y()
        print(string.format("[test] camera %.9g %.9g %.9g %.9g %.9g %.9g", cx.x, cx.y, cx.z, cy.x, cy.y, cy.z))
    end
    local body, eye = sample_walker.body():position(), sample_world.camera:position()
    local d = body - eye
    nearest = math.min(nearest, d:length())
    farthest = math.max(farthest, d:length())
    local view = sample_world.camera:new_rotation():y()
    local flat = math.sqrt(view.x * view.x + view.y * view.y)
    least_ahead = math.min(least_ahead, (d.x * view.x + d.y * view.y) / flat)
    if test_frame == held_at + 120 then
        local p = sample_walker.position()
        print(string.format("[test] moved %.9g %.9g %.9g", p.x - from.x, p.y - from.y, p.z - from.z))
        print(string.format("[test] distance %.9g %.9g %.9g", nearest, farthest, least_ahead))
        Application:quit()
    end
end
)lua";

// Sideways and back as well as ahead: with the follow camera behind it, each
// direction held 2 s walks the walker 1.5 to 2.5 m that way as the camera
// saw it when the key went down, and the camera stays 3 to 10 m from it,
// behind it.
TEST_F(SampleWalkerKeys, AfterTheFollowCameraTakesOverEachKeyWalksTheWalkerThatWay) {
    if (!d3d9::testing::xvfb_installed()) GTEST_SKIP() << "Xvfb is not installed";
    d3d9::testing::Xvfb server;
    ASSERT_TRUE(server.start());
    if (shell_test::run_input_tool({"xdotool", "version"}, server.display) != 0)
        GTEST_SKIP() << "xdotool is not installed";
    environment.emplace_back("DISPLAY", server.display);
    const struct {
        const char* key;
        double right, forward;
    } cases[] = {{"Right", 1, 0}, {"Up", 0, 1}, {"Down", 0, -1}, {"Left", -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        write_main(sample_world_test::sample_run(read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua"), 3600,
                                                 quit_two_seconds_after_follow));
        const GameProcess run = start(game_arguments(), std::string("follow_") + c.key);
        GameConsole keys_console;
        connect(keys_console);
        ASSERT_TRUE(keys_console.wait_for("INF", "[test] ready")) << errors(run);
        EXPECT_EQ(shell_test::run_input_tool({"xdotool", "search", "--sync", "--name", "korvelx sample", "windowfocus",
                                              "--sync", "keydown", c.key},
                                             server.display),
                  0);
        keys_console.read_to_end();
        shell_test::run_input_tool({"xdotool", "keyup", c.key}, server.display);
        ASSERT_EQ(wait_status(run), 0) << errors(run);
        const std::vector<double> moved = test_line(keys_console, "moved");
        const std::vector<double> camera = test_line(keys_console, "camera");
        const std::vector<double> distance = test_line(keys_console, "distance");
        ASSERT_EQ(moved.size(), 3u) << output(run);
        ASSERT_EQ(camera.size(), 6u);
        ASSERT_EQ(distance.size(), 3u);
        const double rx = camera[0], ry = camera[1], fx = camera[3], fy = camera[4];
        const double rl = std::hypot(rx, ry), fl = std::hypot(fx, fy);
        const double ex = c.right * rx / rl + c.forward * fx / fl, ey = c.right * ry / rl + c.forward * fy / fl;
        const double along = moved[0] * ex + moved[1] * ey;
        EXPECT_GE(along, 150.0) << moved[0] << " " << moved[1];
        EXPECT_LE(along, 250.0) << moved[0] << " " << moved[1];
        EXPECT_GT(along / std::hypot(moved[0], moved[1]), 0.95) << moved[0] << " " << moved[1];
        EXPECT_GE(distance[0], 300.0) << "nearest";
        EXPECT_LE(distance[1], 1000.0) << "farthest";
        EXPECT_GT(distance[2], 0.0) << "the walker stays ahead of the camera";
    }
}

} // namespace sample_walker_game_test
