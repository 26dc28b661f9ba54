// Where the sample's crates first land on the ground they leave a mark: a
// decal of the ground's material. The test's own lines hear every contact
// a crate's body reports with the ground after the crate fell more than half
// a metre, and take a screenshot in every frame before the first such
// contact and one a few frames after it. The later one shows the mark's
// colour at the first impact's point and around it, each pixel's ray
// meeting the ground within the mark's reach of an impact heard by then
// (the test projects them from the camera's eye, target and field of
// view); the earlier one shows none.
#include "sample_screenshot.h"
#include "sample_view_camera.h"
#include "sample_world_run.h"
#include "scene_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace sample_decals_test {

using sample_view_camera::TestCamera;
using sample_view_camera::Vec;
using sample_world_test::SampleWorld;
using shell_test::scene_pixels::scene_line;

// Frames between the first impact and the later screenshot.
constexpr int frames_after = 12;

const std::string shots = R"lua(
local heard_at, start_z, first = nil, {}, {}
table.insert(require("sample_effects").contact_listeners, function(crate, other, p)
    if other:type() ~= "ground" or first[crate:key()] then return end
    local z = crate:get_objects("*")[1]:position().z
    if start_z[crate:key()] - z < 50 then return end
    first[crate:key()] = true
    heard_at = heard_at or test_frame
    print(string.format("[test] impact %d %.9g %.9g %.9g", test_frame, p.x, p.y, p.z))
end)
local test_init = init
function init()
    test_init()
    for _, unit in ipairs(sample_world.units) do start_z[unit:key()] = unit:get_objects("*")[1]:position().z end
end
local world_render = render
function render()
    world_render()
    if heard_at == nil then
        Application:screenshot("before.tga")
    elseif test_frame == heard_at + )lua" + std::to_string(frames_after) + R"lua( then
        Application:screenshot("after.tga")
        local function line(name, v) print(string.format("[scene] %s %.9g %.9g %.9g", name, v.x, v.y, v.z)) end
        line("eye", sample_world.eye)
        line("target", sample_world.looked_at)
        print(string.format("[scene] fov %.9g", sample_world.camera:fov()))
        print(string.format("[test] after %d", test_frame))
    end
end
)lua";

struct Impact {
    int frame = 0;
    Vec point{};
};

std::vector<Impact> impacts(const shell_test::GameConsole& console) {
    std::vector<Impact> found;
    const std::string head = "[test] impact ";
    for (const auto& line : console.lines()) {
        const size_t at = line.text.find(head);
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.text.substr(at + head.size()));
        Impact impact;
        in >> impact.frame >> impact.point[0] >> impact.point[1] >> impact.point[2];
        if (!in.fail())
            found.push_back(impact);
    }
    return found;
}

// The mark's colour, drawn unlit: (70, 45, 25) in data/settings/decals.xml (the
// ball's shaded yellow edge comes within 8 of it).
bool mark_coloured(const shell_test::Screenshot& shot, long x, long y) {
    if (x < 0 || y < 0 || x >= long(shot.width) || y >= long(shot.height))
        return false;
    return std::abs(shot.channel(x, y, 0) - 70) <= 3 && std::abs(shot.channel(x, y, 1) - 45) <= 3 &&
           std::abs(shot.channel(x, y, 2) - 25) <= 3;
}

// The mark is a square of 140 cm a side centred on the impact: nothing of
// it lies further than half its diagonal.
const double mark_reach = 70.0 * std::sqrt(2.0) + 2.0;

// Where the ray through a pixel meets the ground (z = 0), as x and y.
std::array<double, 2> on_ground(const TestCamera& camera, long x, long y) {
    const Vec along = camera.ray(x, y);
    const double t = -camera.eye[2] / along[2];
    return {camera.eye[0] + t * along[0], camera.eye[1] + t * along[1]};
}

bool within_reach(const std::array<double, 2>& ground, const Impact& impact) {
    return std::hypot(ground[0] - impact.point[0], ground[1] - impact.point[1]) <= mark_reach;
}

class SampleDecals : public SampleWorld {};

TEST_F(SampleDecals, ACrateLandingOnTheGroundLeavesAMarkAtTheImpactAndNowhereElse) {
    run_sample(90, "decals", shots);
    if (HasFatalFailure())
        return;
    shell_test::Screenshot before, after;
    ASSERT_TRUE(before.read(shell_test::find_screenshot(root, "before.tga"))) << last_output;
    ASSERT_TRUE(after.read(shell_test::find_screenshot(root, "after.tga"))) << console->transcript();
    // To look at them: KVL_SAMPLE_SHOT_DIR names a folder they are copied to.
    if (const char* keep = std::getenv("KVL_SAMPLE_SHOT_DIR"))
        for (const char* name : {"before.tga", "after.tga"})
            std::filesystem::copy_file(shell_test::find_screenshot(root, name), std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
    const std::vector<Impact> heard = impacts(*console);
    ASSERT_FALSE(heard.empty()) << last_output;
    const std::vector<double> after_frame = kvl_test::test_line(console->lines(), "after");
    ASSERT_EQ(after_frame.size(), 1u);
    const Impact& first = heard.front();
    // The lowest crates fall 2 m: 0.64 s, some 38 frames, and reach some
    // 6.3 m/s: in its last step a crate sinks up to 10.5 cm into the ground
    // before the contact pushes it out.
    EXPECT_GE(first.frame, 30) << console->transcript();
    EXPECT_LE(first.frame, 45);
    EXPECT_NEAR(first.point[2], 0.0, 11.0);
    double eye[3], target[3], fov = 0;
    ASSERT_TRUE(scene_line(*console, "eye", 3, eye));
    ASSERT_TRUE(scene_line(*console, "target", 3, target));
    ASSERT_TRUE(scene_line(*console, "fov", 1, &fov));
    const TestCamera camera({eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]}, fov, after.width,
                            after.height);

    // Under the first impact, on the ground's top (z = 0, where the level
    // stands its crates): the mark within 8 pixels, some 10 cm (the point is
    // at the edge of the crate's bottom face, and the dust's 15-pixel
    // squares may cover it).
    const std::array<long, 2> at = camera.pixel({first.point[0], first.point[1], 0.0});
    long at_point = 0;
    for (long dy = -8; dy <= 8; ++dy)
        for (long dx = -8; dx <= 8; ++dx)
            at_point += mark_coloured(after, at[0] + dx, at[1] + dy);
    EXPECT_GT(at_point, 0) << "no mark at the impact's pixel " << at[0] << ", " << at[1];

    long near_first = 0, astray = 0, before_count = 0;
    for (uint32_t y = 0; y < after.height; ++y)
        for (uint32_t x = 0; x < after.width; ++x) {
            before_count += mark_coloured(before, x, y);
            if (!mark_coloured(after, x, y))
                continue;
            const std::array<double, 2> ground = on_ground(camera, x, y);
            near_first += within_reach(ground, first);
            bool reached = false;
            for (const Impact& impact : heard)
                reached = reached || (impact.frame <= int(after_frame[0]) && within_reach(ground, impact));
            astray += !reached;
        }
    EXPECT_EQ(before_count, 0) << "a mark before any crate landed";
    EXPECT_GT(near_first, 50) << "the mark around the first impact";
    EXPECT_EQ(astray, 0) << "mark-coloured pixels out of reach of every impact";
}

} // namespace sample_decals_test
