// The sample's pool: a crate of 400 kg in a cubic metre floats in water
// whose top is 70 cm above the ground, and a fluid pours into the pool from
// above. By the test's own buoyancy the crate sinks until the water it
// displaces weighs what it does: 400 kg of water (1000 kg a cubic metre) is
// 0.4 m³, 40 cm of its 1 m side under the water. In frame 280 its body
// rests there, within a tenth; the screenshot's white pixels (the fluid's
// particles, drawn once they rest) lie only where the test's rays from the
// camera's eye meet the water's bounds, a box around its ball of 2 m cut at
// the water's top.
#include "sample_screenshot.h"
#include "sample_shot_camera.h"
#include "sample_view_camera.h"
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace sample_pool_test {

using sample_view_camera::TestCamera;
using sample_view_camera::Vec;
using sample_world_test::SampleWorld;

const std::string pool_lines = std::string(R"lua(
local pool = require("sample_pool")
local function float_body()
    for _, body in ipairs(World:find_bodies("sphere", pool.centre, 400)) do
        if body:unit() == pool.crate then return body end
    end
end
local world_render = render
function render()
    world_render()
    if test_frame == 280 then
        Application:screenshot("pool.tga")
        local body = float_body()
        local p, v = body:position(), body:velocity()
        print(string.format("[test] float %.9g %.9g %.9g %.9g %.9g", p.x, p.y, p.z, v:length(), body:mass()))
        print(string.format("[test] level %.9g", World:physic_effect_command(pool.water, "level", pool.centre))))lua") +
                              sample_shot_camera::camera_lines + R"lua(    end
end
)lua";

// The pool as the sample's data make it.
constexpr double pool_x = -400, pool_y = 400, pool_radius = 200, water_level = 70;
constexpr double crate_mass = 400, crate_side = 100, water_density = 1000;

// Whether the ray from the eye along `d` passes through the box (slabs).
bool meets_box(const Vec& from, const Vec& d, const Vec& low, const Vec& high) {
    double enter = 0, leave = 1e30;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(d[i]) < 1e-12) {
            if (from[i] < low[i] || from[i] > high[i])
                return false;
            continue;
        }
        double t0 = (low[i] - from[i]) / d[i], t1 = (high[i] - from[i]) / d[i];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    return enter <= leave;
}

class SamplePool : public SampleWorld {};

TEST_F(SamplePool, TheFloatingCrateRestsAtItsDepthAndThePouredWaterStaysInThePool) {
    draw_at_shipped_size();
    run_sample(285, "pool", pool_lines);
    if (HasFatalFailure())
        return;
    const std::vector<double> floating = kvl_test::test_line(console->lines(), "float");
    ASSERT_EQ(floating.size(), 5u) << last_output;
    const std::vector<double> level = kvl_test::test_line(console->lines(), "level");
    ASSERT_EQ(level.size(), 1u);
    EXPECT_NEAR(level[0], water_level, 1e-3);
    EXPECT_NEAR(floating[4], crate_mass, 1e-3);
    // Under the water: the mass over the water's weight per centimetre of depth.
    const double under = crate_mass / (water_density * (crate_side / 100) * (crate_side / 100)) * 100;
    const double bottom = floating[2] - crate_side / 2;
    EXPECT_NEAR(water_level - bottom, under, 0.1 * under) << "centre at " << floating[2];
    EXPECT_LT(floating[3], 5.0) << "still moving";
    EXPECT_NEAR(floating[0], pool_x, 30);
    EXPECT_NEAR(floating[1], pool_y, 30);

    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "pool.tga")));
    sample_shot_camera::keep_for_viewing({shell_test::find_screenshot(root, "pool.tga")});
    const auto logged = sample_shot_camera::logged_camera(*console, shot.width, shot.height);
    ASSERT_TRUE(logged) << last_output;
    const TestCamera& camera = *logged;
    // Half a 10 cm billboard around the water's bounds.
    const double margin = 5;
    const Vec low{pool_x - pool_radius - margin, pool_y - pool_radius - margin, -margin};
    const Vec high{pool_x + pool_radius + margin, pool_y + pool_radius + margin, water_level + margin};
    long inside = 0, outside = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            // The title and the display's card, top left, are white text.
            if (x < 320 && y < 100)
                continue;
            bool white = true;
            for (int c = 0; c < 3; ++c)
                white = white && shot.channel(x, y, c) > 215;
            if (!white)
                continue;
            ++(meets_box(camera.eye, camera.ray(x, y), low, high) ? inside : outside);
        }
    EXPECT_GT(inside, 30) << "the rested fluid";
    EXPECT_EQ(outside, 0) << "white out of the pool";
}

} // namespace sample_pool_test
