// The sample's ground lightmap: computed by the radiosity generator as the
// game starts, from a sky plane high over the world, with the level's crates
// and ball standing in the ground's views. The test's lines save it (the
// lightmap manager's Targa of the ground) and take a screenshot of the first
// frame. Under the stack the lightmap is darker than on open ground; in the
// screenshot, ground just in front of the stack (out of the sun's shadow,
// which falls away from the camera) is darker than open ground as far in
// front, where the sun lights both alike.
#include "sample_data.h"
#include "sample_screenshot.h"
#include "sample_shot_camera.h"
#include "sample_view_camera.h"
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace sample_lightmaps_test {

using sample_view_camera::TestCamera;
using sample_world_test::SampleWorld;

const std::string save_and_shoot = std::string(R"lua(
local lightmap_init = init
function init()
    lightmap_init()
    LightmapManager:save("lightmaps", 2)
end
local lightmap_render = render
function render()
    lightmap_render()
    if test_frame == 1 then
        Application:screenshot("lit.tga"))lua") +
                              sample_shot_camera::camera_lines + R"lua(    end
end
)lua";

// The ground's lightmap texel under a point of the ground, through the
// unwrap of its second uv set (rows from the far edge).
struct Texel {
    uint32_t x, y;
};
Texel ground_texel(double x, double y, uint32_t side) {
    const double m = kvl_test::sample_ground_lightmap_margin, half = kvl_test::sample_ground_half_side;
    const double u = m + (1.0 - 2.0 * m) * (x + half) / (2.0 * half);
    const double v = m + (1.0 - 2.0 * m) * (half - y) / (2.0 * half);
    return {uint32_t(u * side), uint32_t(v * side)};
}

double luminance(const shell_test::Screenshot& shot, long x, long y) {
    return 0.2126 * shot.channel(uint32_t(x), uint32_t(y), 0) + 0.7152 * shot.channel(uint32_t(x), uint32_t(y), 1) +
           0.0722 * shot.channel(uint32_t(x), uint32_t(y), 2);
}

class SampleLightmaps : public SampleWorld {};

TEST_F(SampleLightmaps, TheGroundUnderTheStackIsDarkerThanOpenGround) {
    run_sample(2, "lightmaps", save_and_shoot);
    if (HasFatalFailure())
        return;
    bool computed = false;
    for (const auto& line : console->lines())
        computed = computed || line.text.rfind("[lightmaps] computed, ", 0) == 0;
    EXPECT_TRUE(computed) << console->transcript();
    shell_test::Screenshot lightmap, shot;
    const auto lightmap_path = shell_test::find_screenshot(root, "1_ground.tga");
    ASSERT_TRUE(lightmap.read(lightmap_path)) << console->transcript();
    ASSERT_EQ(lightmap.width, 16u);
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "lit.tga")));
    sample_shot_camera::keep_for_viewing({lightmap_path, shell_test::find_screenshot(root, "lit.tga")});

    // The stack's middle column stands at the ground's centre, its lowest
    // crate's bottom 2 m up; open ground 5 m to the left and 4 m back.
    const auto texel = [&](double x, double y) {
        const Texel t = ground_texel(x, y, lightmap.width);
        return lightmap.channel(t.x, t.y, 0);
    };
    const int under = texel(0, 0), open = texel(-500, 400);
    EXPECT_GT(open, 0);
    EXPECT_LT(under, open) << "under " << under << " open " << open;

    // The screenshot: the sun's share is the same at both places (flat
    // ground, out of every shadow the sun casts toward +y); less sky reaches
    // the ground by the stack.
    const auto logged = sample_shot_camera::logged_camera(*console, shot.width, shot.height);
    ASSERT_TRUE(logged) << last_output;
    const TestCamera& camera = *logged;
    const auto at_under = camera.pixel({0.0, -120.0, 0.0}), at_open = camera.pixel({-500.0, -120.0, 0.0});
    const double near_stack = luminance(shot, at_under[0], at_under[1]);
    const double far_off = luminance(shot, at_open[0], at_open[1]);
    EXPECT_LT(near_stack, far_off) << near_stack << " against " << far_off;
}

} // namespace sample_lightmaps_test
