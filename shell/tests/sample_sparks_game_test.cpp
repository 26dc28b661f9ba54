// The sample's crates throw sparks where they land. The test's own lines
// hear every contact a crate's body reports (frame, point, the other unit)
// and take a screenshot in every frame before the first one, and one a few
// frames after it. In the later one spark-coloured pixels lie near the
// first landing point, and only within the reach of the sparks around the
// landing points heard by then, each projected by the test from the
// camera's eye, target and field of view; the earlier one has none. Two
// runs give the same bytes: the sparks' random draws and steps follow the
// forced time step alone.
#include "sample_landing_shots.h"
#include "sample_view_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace sample_sparks_test {

using sample_view_camera::TestCamera;
using sample_view_camera::Vec;
using sample_view_camera::add;
using sample_view_camera::cross;
using sample_view_camera::dot;

// Frames between the first landing and the later screenshot.
constexpr int frames_after = 12;

// A landing: a crate's contact after it fell more than half a metre from
// where the level put it.
const char* const contact_listener = R"lua(
table.insert(require("sample_effects").contact_listeners, function(crate, other, p)
    local z = crate:get_objects("*")[1]:position().z
    start_z[crate:key()] = start_z[crate:key()] or z
    if start_z[crate:key()] - z < 50 then return end
    heard_at = heard_at or test_frame
    print(string.format("[test] contact %d %s %s %.9g %.9g %.9g", test_frame, crate:type(), other:type(),
        p.x, p.y, p.z))
end)
)lua";

// A contact as the test's lines logged it.
struct Contact {
    int frame = 0;
    std::string unit, other;
    Vec point{};
};

std::vector<Contact> contacts(const shell_test::GameConsole& console) {
    std::vector<Contact> found;
    for (const std::string& rest : sample_landing_shots::lines_after(console, "[test] contact ")) {
        std::istringstream in(rest);
        Contact c;
        in >> c.frame >> c.unit >> c.other >> c.point[0] >> c.point[1] >> c.point[2];
        if (!in.fail())
            found.push_back(c);
    }
    return found;
}

// The sparks' orange (255, 120, 0), which nothing else of the sample has:
// the lit crates are red, the ground green, the ball blue and yellow.
bool spark_coloured(const shell_test::Screenshot& shot, uint32_t x, uint32_t y) {
    return shot.channel(x, y, 0) > 230 && shot.channel(x, y, 1) > 90 && shot.channel(x, y, 1) < 150 &&
           shot.channel(x, y, 2) < 60;
}

// How far a spark can be from the point a crate's contact names: the
// contact may be at a corner of the bottom face, the sparks start anywhere
// on that face (its diagonal, 141 cm), move at most |(150, 150, 300)| cm/s
// for their 0.4 s, and are 6 cm billboards.
const double spark_reach = std::sqrt(2.0) * 100.0 + std::sqrt(150.0 * 150 * 2 + 300.0 * 300) * 0.4 + 6.0;

// The distance from a point to the ray from the eye through a pixel.
double distance_to_ray(const TestCamera& camera, long x, long y, const Vec& point) {
    const Vec along = camera.ray(x, y);
    const Vec d = add(point, camera.eye, -1.0);
    const Vec off = add(d, along, -dot(d, along));
    return std::sqrt(dot(off, off));
}

class SampleSparks : public sample_landing_shots::LandingShots {
protected:
    void run_and_read(shell_test::Screenshot& before, shell_test::Screenshot& after) {
        LandingShots::run_and_read("sparks", contact_listener, frames_after, before, after);
    }
};

TEST_F(SampleSparks, SparksShowWhereTheFirstCrateLandsAndNowhereElseAndTwoRunsAgree) {
    shell_test::Screenshot before, after;
    run_and_read(before, after);
    if (HasFatalFailure())
        return;
    const std::vector<Contact> heard = contacts(*console);
    ASSERT_FALSE(heard.empty()) << last_output;
    const std::vector<double> after_frame = kvl_test::test_line(console->lines(), "after");
    ASSERT_EQ(after_frame.size(), 1u);
    const Contact& first = heard.front();
    EXPECT_EQ(first.unit, "crate");
    // The lowest crates fall 2 m: 0.64 s, some 38 frames.
    EXPECT_GE(first.frame, 30) << console->transcript();
    EXPECT_LE(first.frame, 45);
    EXPECT_EQ(int(after_frame[0]), first.frame + frames_after);
    const auto logged = sample_shot_camera::logged_camera(*console, after.width, after.height);
    ASSERT_TRUE(logged) << last_output;
    const TestCamera& camera = *logged;

    long near_first = 0, astray = 0, before_count = 0;
    for (uint32_t y = 0; y < after.height; ++y)
        for (uint32_t x = 0; x < after.width; ++x) {
            before_count += spark_coloured(before, x, y);
            if (!spark_coloured(after, x, y))
                continue;
            near_first += distance_to_ray(camera, x, y, first.point) <= spark_reach;
            bool reached = false;
            for (const Contact& c : heard)
                reached = reached || (c.frame <= int(after_frame[0]) &&
                                      distance_to_ray(camera, x, y, c.point) <= spark_reach);
            astray += !reached;
        }
    EXPECT_EQ(before_count, 0) << "sparks before any crate landed";
    EXPECT_GT(near_first, 20) << "sparks at the first landing";
    EXPECT_EQ(astray, 0) << "sparks out of reach of every landing";

    // A second run: the same bytes.
    const std::string first_after = after.bytes, first_before = before.bytes;
    for (const char* name : {"before.tga", "after.tga"})
        std::filesystem::remove(shell_test::find_screenshot(root, name));
    shell_test::Screenshot again_before, again_after;
    run_and_read(again_before, again_after);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(again_after.bytes == first_after) << "the later screenshots differ";
    EXPECT_TRUE(again_before.bytes.size() == first_before.size());
}

} // namespace sample_sparks_test
