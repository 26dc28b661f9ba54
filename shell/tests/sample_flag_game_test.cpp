// The sample's flag: a cloth on a post at the right of the ground,
// hung by its sheet's left column and blown by gusts. In frames 150 and 160
// the test's lines read the cloth's box and cast a ray across the sheet
// 2 cm out from the post at the height of the sheet's middle; the post's
// side and the sheet's place come from the sample's model description (the
// unit stands on the post's middle, its orientation object, half the
// post's height up). The box moved between the two frames, the sheet stayed
// up, and both rays meet a vertex of the hung column where it was hung. The
// screenshot of frame 160 shows the cloth lit in its colour just off the
// hung column, as the test projects it from the camera's numbers, and
// nothing of it above the column's top.
#include "sample_data.h"
#include "sample_screenshot.h"
#include "sample_shot_camera.h"
#include "sample_view_camera.h"
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace sample_flag_test {

using sample_view_camera::TestCamera;
using sample_world_test::SampleWorld;

const std::string flag_lines = std::string(R"lua(
local flag = require("sample_flag")
local function vec(v) return string.format("%.9g %.9g %.9g", v.x, v.y, v.z) end
local test_update = update
function update(time, delta)
    test_update(time, delta)
    if (test_frame == 150 or test_frame == 160) and flag.cloth then
        local cloth, x = flag.cloth, FLAG_X + 2
        local hit = cloth:raycast(Vector3(x, FLAG_Y - 200, FLAG_Z), Vector3(x, FLAG_Y + 200, FLAG_Z))
        print(string.format("[test] flag%d %s %s %s %d %s", test_frame, vec(cloth:center()), vec(cloth:min()),
            vec(cloth:max()), hit and hit.vertex or -1, hit and vec(hit.position) or "0 0 0"))
    end
end
local world_render = render
function render()
    world_render()
    if test_frame == 160 then
        Application:screenshot("flag.tga"))lua") +
                              sample_shot_camera::camera_lines + R"lua(    end
end
)lua";

// Where the sample stands the flag's unit: on the ground, the post's middle up.
constexpr double flag_x = 480, flag_y = 150;

class SampleFlag : public SampleWorld {};

TEST_F(SampleFlag, TheFlagMovesInTheGustsAndStaysHungAtThePost) {
    const kvl::Vector3 sheet = kvl_test::sample_flag_sheet_position;
    const double post_side = flag_x + sheet.x;
    // The sheet's middle: the unit stands half the post up, and the sheet
    // lies where the model has it from the post's middle (half the post up
    // in the model too).
    const double post_middle = kvl_test::sample_flag_post_half_height;
    const double middle_z = post_middle + (sheet.z - post_middle);
    const double half = kvl_test::sample_flag_half_side;
    run_sample(165, "flag",
               "FLAG_X, FLAG_Y, FLAG_Z = " + std::to_string(post_side) + ", " + std::to_string(flag_y) + ", " +
                   std::to_string(middle_z) + "\n" + flag_lines);
    if (HasFatalFailure())
        return;
    const std::vector<double> early = kvl_test::test_line(console->lines(), "flag150");
    const std::vector<double> late = kvl_test::test_line(console->lines(), "flag160");
    ASSERT_EQ(early.size(), 13u) << last_output;
    ASSERT_EQ(late.size(), 13u) << last_output;
    double moved = 0;
    for (int i = 3; i < 9; ++i)
        moved = std::max(moved, std::fabs(late[i] - early[i]));
    EXPECT_GT(moved, 1.0) << "the box did not move";
    const int column = kvl_test::sheet_cells + 1;
    for (const std::vector<double>* at : {&early, &late}) {
        const std::vector<double>& v = *at;
        // Still hung: its top is the hung column's, and no part lies on the ground.
        EXPECT_NEAR(v[8], middle_z + half, 3.0) << "the highest point";
        EXPECT_GT(v[5], 20.0) << "the lowest point";
        // Nothing of it inside the post.
        EXPECT_GT(v[3], post_side - 1.0);
        // The ray by the post meets a vertex of the hung column, at the post.
        const int vertex = int(v[9]);
        ASSERT_GE(vertex, 0) << "the ray by the post met nothing";
        EXPECT_EQ(vertex % column, 0) << vertex;
        EXPECT_NEAR(v[10], post_side, 3.0) << "the sheet left the post's side";
        EXPECT_NEAR(v[11], flag_y, 5.0) << "the sheet left the post's side";
    }

    const std::filesystem::path file = shell_test::find_screenshot(root, "flag.tga");
    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(file));
    sample_shot_camera::keep_for_viewing({file});
    const auto logged = sample_shot_camera::logged_camera(*console, shot.width, shot.height);
    ASSERT_TRUE(logged) << last_output;
    const TestCamera& camera = *logged;
    // The cloth's colour (150, 60, 200) lit: red and blue well over green.
    const auto cloth_colour = [&](const std::array<long, 2>& p) {
        const int r = shot.channel(uint32_t(p[0]), uint32_t(p[1]), 0);
        const int g = shot.channel(uint32_t(p[0]), uint32_t(p[1]), 1);
        const int b = shot.channel(uint32_t(p[0]), uint32_t(p[1]), 2);
        return r > g + 30 && b > g + 50;
    };
    // 4 cm off the hung column, from a tenth of the sheet up to nine tenths.
    for (int i = 1; i <= 9; ++i) {
        const double z = middle_z - half + 2 * half * i / 10.0;
        const std::array<long, 2> p = camera.pixel({post_side + 4, flag_y, z});
        ASSERT_TRUE(p[0] >= 0 && p[1] >= 0 && p[0] < long(shot.width) && p[1] < long(shot.height));
        EXPECT_TRUE(cloth_colour(p)) << "no lit cloth at height " << z << ", pixel " << p[0] << ", " << p[1];
    }
    // Above the column's top, across the sheet's width: none of it.
    for (int i = 1; i <= 8; ++i)
        for (double x : {post_side + 10, post_side + half, post_side + 2 * half}) {
            const std::array<long, 2> p = camera.pixel({x, flag_y, middle_z + half + 15.0 * i});
            EXPECT_FALSE(cloth_colour(p)) << "cloth above the post's top at " << x << ", pixel " << p[0] << ", "
                                          << p[1];
        }
}

// The frame-300 save and reload deletes and respawns the synchronised units
// only: the flag and the car are neither saved nor deleted, so their
// modules keep their units. After the reload the cloth still blows (its box
// moves between frames 310 and 325) and the car stands where it stopped.
const char* const reload_lines = R"lua(
local flag, car = require("sample_flag"), require("sample_car")
local function vec(v) return string.format("%.9g %.9g %.9g", v.x, v.y, v.z) end
local test_update = update
function update(time, delta)
    test_update(time, delta)
    if test_frame == 299 or test_frame == 310 or test_frame == 325 then
        local alive = flag.unit:alive() and car.unit:alive() and flag.cloth ~= nil
        print(string.format("[test] reload%d %d %s %s %s", test_frame, alive and 1 or 0,
            alive and vec(flag.cloth:min()) or "0 0 0", alive and vec(flag.cloth:max()) or "0 0 0",
            alive and vec(car.unit:get_objects("chassis")[1]:position()) or "0 0 0"))
    end
end
)lua";

TEST_F(SampleFlag, AfterTheReloadTheFlagStillBlowsAndTheCarStandsWhereItStopped) {
    run_sample(330, "reload", reload_lines);
    if (HasFatalFailure())
        return;
    const std::vector<double> before = kvl_test::test_line(console->lines(), "reload299");
    const std::vector<double> early = kvl_test::test_line(console->lines(), "reload310");
    const std::vector<double> late = kvl_test::test_line(console->lines(), "reload325");
    ASSERT_EQ(before.size(), 10u) << last_output;
    ASSERT_EQ(early.size(), 10u) << last_output;
    ASSERT_EQ(late.size(), 10u) << last_output;
    EXPECT_GE(console->index_of("INF", "[world] load asked true"), 0) << last_output;
    for (const std::vector<double>* at : {&before, &early, &late})
        EXPECT_EQ((*at)[0], 1.0) << "the flag or the car is gone";
    double moved = 0;
    for (int i = 1; i < 7; ++i)
        moved = std::max(moved, std::fabs(late[size_t(i)] - early[size_t(i)]));
    EXPECT_GT(moved, 0.5) << "the flag stopped";
    for (int i = 7; i < 10; ++i)
        EXPECT_NEAR(late[size_t(i)], before[size_t(i)], 1.0) << "the car moved, axis " << i - 7;
}

} // namespace sample_flag_test
