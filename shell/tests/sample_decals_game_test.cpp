// Where the sample's crates first land on the ground they leave a mark: a
// decal of the ground's material. The test's own lines hear every contact
// a crate's body reports with the ground after the crate fell more than half
// a metre, and take a screenshot in every frame before the first such
// contact and one a few frames after it. The later one shows the mark's
// colour at the first impact's point and around it, each pixel's ray
// meeting the ground within the mark's reach of an impact heard by then
// (the test projects them from the camera's eye, target and field of
// view); the earlier one shows none.
#include "sample_landing_shots.h"
#include "sample_view_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace sample_decals_test {

using sample_view_camera::TestCamera;
using sample_view_camera::Vec;

// Frames between the first impact and the later screenshot.
constexpr int frames_after = 12;

// A landing: a crate's first contact with the ground after it fell more
// than half a metre.
const char* const impact_listener = R"lua(
local first = {}
table.insert(require("sample_effects").contact_listeners, function(crate, other, p)
    if other:type() ~= "ground" or first[crate:key()] then return end
    local z = crate:get_objects("*")[1]:position().z
    if start_z[crate:key()] - z < 50 then return end
    first[crate:key()] = true
    heard_at = heard_at or test_frame
    print(string.format("[test] impact %d %.9g %.9g %.9g", test_frame, p.x, p.y, p.z))
end)
)lua";

struct Impact {
    int frame = 0;
    Vec point{};
};

std::vector<Impact> impacts(const shell_test::GameConsole& console) {
    std::vector<Impact> found;
    for (const std::string& rest : sample_landing_shots::lines_after(console, "[test] impact ")) {
        std::istringstream in(rest);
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

class SampleDecals : public sample_landing_shots::LandingShots {};

TEST_F(SampleDecals, ACrateLandingOnTheGroundLeavesAMarkAtTheImpactAndNowhereElse) {
    shell_test::Screenshot before, after;
    run_and_read("decals", impact_listener, frames_after, before, after);
    if (HasFatalFailure())
        return;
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
    const auto logged = sample_shot_camera::logged_camera(*console, after.width, after.height);
    ASSERT_TRUE(logged) << last_output;
    const TestCamera& camera = *logged;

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
