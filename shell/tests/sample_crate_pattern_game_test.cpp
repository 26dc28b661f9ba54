// The floating crate's generated face in the running sample: in frame 280,
// when the crate rests in the pool, the screenshot shows on the crate's top
// and front faces the picture the texture generator's chain paints, which the
// test works out itself from its texture's description and the chain's
// numbers (sample_crate_pattern_data.h), lit by the sun's N.L and the sky.
// The test casts a ray from the camera's eye through each pixel of the
// crate's outline, with its own perspective from the camera's numbers, meets
// the crate's box on its logged axes and reads the face's texture
// coordinates as the cube's description lays them out. Only pixels whose
// texels and their neighbours all have one colour are compared, so the
// filtering of the face does not count; the front face only above the water,
// where the resting fluid's particles are not in front of it. The same with
// the threaded renderer.
#include "sample_crate_pattern_data.h"
#include "sample_data.h"
#include "sample_screenshot.h"
#include "sample_view_camera.h"
#include "sample_world_run.h"
#include "scene_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sample_crate_pattern_test {

using sample_view_camera::TestCamera;
using sample_view_camera::Vec;
using sample_view_camera::add;
using sample_view_camera::cross;
using sample_view_camera::dot;
using sample_view_camera::unit;
using sample_world_test::SampleWorld;
using shell_test::scene_pixels::scene_line;

const char* const pattern_lines = R"lua(
local world_render, shot_taken = render, false
function render()
    world_render()
    if test_frame == 280 and not shot_taken then
        shot_taken = true
        Application:screenshot("pattern.tga")
        local crate = require("sample_pool").crate
        local p, q = crate:get_objects("*")[1]:position(), crate:rotation()
        local function line(name, v) print(string.format("[scene] %s %.9g %.9g %.9g", name, v.x, v.y, v.z)) end
        line("crate", p)
        line("crate_x", q:x())
        line("crate_z", q:z())
        line("eye", sample_world.eye)
        line("target", sample_world.looked_at)
        print(string.format("[scene] fov %.9g", sample_world.camera:fov()))
        line("sun", sample_world.sun:final_color())
        line("sky", sample_world.sky:final_color())
        line("direction", require("sample_scene").light_direction)
        print(string.format("[scene] water %.9g", require("sample_pool").level))
    end
end
)lua";

constexpr double half = kvl_test::sample_crate_half_side;
constexpr int side = int(kvl_test::sample_crate_pattern_side);

// Where the ray from the eye first enters the crate's box: the point in the
// crate's own frame and the face's axis (0 x, 1 y, 2 z) and sign.
struct FaceHit {
    bool hit = false;
    Vec local{};
    int axis = 0;
    double sign = 0;
};

FaceHit enter_box(const Vec axes[3], const Vec& centre, const Vec& from, const Vec& along) {
    const Vec offset = add(from, centre, -1.0);
    double enter = 0.0, leave = 1e30;
    FaceHit face;
    for (int i = 0; i < 3; ++i) {
        const double o = dot(offset, axes[i]), d = dot(along, axes[i]);
        if (std::fabs(d) < 1e-12) {
            if (std::fabs(o) > half)
                return {};
            continue;
        }
        double t0 = (-half - o) / d, t1 = (half - o) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > enter) {
            enter = t0;
            face.axis = i;
            face.sign = d > 0 ? -1.0 : 1.0;
        }
        leave = std::min(leave, t1);
    }
    if (!(enter <= leave && enter > 0.0))
        return {};
    face.hit = true;
    for (int i = 0; i < 3; ++i)
        face.local[i] = dot(add(offset, along, enter), axes[i]);
    return face;
}

// The texture coordinates the cube's description gives its faces: on the
// front (-y) u runs along +x and v down from +z; on the top (+z) u along +x
// and v from +y towards -y.
bool face_uv(const FaceHit& face, double& u, double& v) {
    if (face.axis == 1 && face.sign < 0) {
        u = (face.local[0] / half + 1.0) / 2.0;
        v = (1.0 - face.local[2] / half) / 2.0;
        return true;
    }
    if (face.axis == 2 && face.sign > 0) {
        u = (face.local[0] / half + 1.0) / 2.0;
        v = (1.0 - face.local[1] / half) / 2.0;
        return true;
    }
    return false;
}

// The one colour of every texel within `reach` texels of the point's
// footprint, or false when they differ or leave the face.
bool uniform_texel(double u, double v, double reach, std::array<double, 3>& colour) {
    const double s = u * side - 0.5, t = v * side - 0.5;
    const int x0 = int(std::floor(s - reach)), x1 = int(std::floor(s + 1.0 + reach));
    const int y0 = int(std::floor(t - reach)), y1 = int(std::floor(t + 1.0 + reach));
    if (x0 < 0 || y0 < 0 || x1 >= side || y1 >= side)
        return false;
    colour = kvl_test::sample_crate_pattern_texel(uint32_t(x0), uint32_t(y0));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (kvl_test::sample_crate_pattern_texel(uint32_t(x), uint32_t(y)) != colour)
                return false;
    return true;
}

class SampleCratePattern : public SampleWorld {};

TEST_F(SampleCratePattern, TheFloatingCrateShowsTheChainsPictureOnItsTopAndFrontFaces) {
    draw_at_shipped_size();
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        if (threaded)
            set_threaded(true);
        run_sample(283, threaded ? "pattern_threaded" : "pattern", pattern_lines);
        if (HasFatalFailure())
            return;
        const std::filesystem::path path = shell_test::find_screenshot(root, "pattern.tga");
        shell_test::Screenshot shot;
        ASSERT_TRUE(shot.read(path)) << last_output;
        // To look at it: KVL_SAMPLE_SHOT_DIR names a folder it is copied to.
        if (const char* keep = std::getenv("KVL_SAMPLE_SHOT_DIR"))
            std::filesystem::copy_file(path,
                                       std::filesystem::path(keep) /
                                           (threaded ? "pattern_threaded.tga" : "pattern.tga"),
                                       std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(path);

        double centre[3], x_axis[3], z_axis[3], eye[3], target[3], fov = 0, sun[3], sky[3], direction[3], water = 0;
        ASSERT_TRUE(scene_line(*console, "crate", 3, centre)) << last_output;
        ASSERT_TRUE(scene_line(*console, "crate_x", 3, x_axis));
        ASSERT_TRUE(scene_line(*console, "crate_z", 3, z_axis));
        ASSERT_TRUE(scene_line(*console, "eye", 3, eye));
        ASSERT_TRUE(scene_line(*console, "target", 3, target));
        ASSERT_TRUE(scene_line(*console, "fov", 1, &fov));
        ASSERT_TRUE(scene_line(*console, "sun", 3, sun));
        ASSERT_TRUE(scene_line(*console, "sky", 3, sky));
        ASSERT_TRUE(scene_line(*console, "direction", 3, direction));
        ASSERT_TRUE(scene_line(*console, "water", 1, &water));
        const TestCamera camera({eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]}, fov, shot.width,
                                shot.height);
        const Vec x{x_axis[0], x_axis[1], x_axis[2]}, z{z_axis[0], z_axis[1], z_axis[2]};
        const Vec axes[3] = {x, cross(z, x), z};
        const Vec middle{centre[0], centre[1], centre[2]};
        const Vec light = unit({direction[0], direction[1], direction[2]});

        // The crate's outline on the screen: its corners' pixels.
        long left = long(shot.width), right = 0, top = long(shot.height), bottom = 0;
        for (int corner = 0; corner < 8; ++corner) {
            Vec at = middle;
            for (int i = 0; i < 3; ++i)
                at = add(at, axes[i], (corner >> i & 1) ? half : -half);
            const auto pixel = camera.pixel(at);
            left = std::min(left, pixel[0]);
            right = std::max(right, pixel[0]);
            top = std::min(top, pixel[1]);
            bottom = std::max(bottom, pixel[1]);
        }
        ASSERT_TRUE(left >= 0 && top >= 0 && right < long(shot.width) && bottom < long(shot.height))
            << left << " " << top << " " << right << " " << bottom;

        // Per face, pixels compared, and per colour of the picture.
        std::map<int, long> compared;
        std::map<std::array<double, 3>, long> colours;
        long wrong = 0;
        for (long py = top; py <= bottom; ++py)
            for (long px = left; px <= right; ++px) {
                const FaceHit face = enter_box(axes, middle, camera.eye, camera.ray(px, py));
                double u = 0, v = 0;
                if (!face.hit || !face_uv(face, u, v))
                    continue;
                Vec world = middle;
                for (int i = 0; i < 3; ++i)
                    world = add(world, axes[i], face.local[i]);
                if (world[2] < water + 5.0)
                    continue;
                // A pixel and a half of the test's picture around the point.
                std::array<double, 3> texel{};
                if (!uniform_texel(u, v, 0.75, texel))
                    continue;
                const Vec normal{axes[face.axis][0] * face.sign, axes[face.axis][1] * face.sign,
                                 axes[face.axis][2] * face.sign};
                const double n_dot_l = std::max(-dot(normal, light), 0.0);
                bool same = true;
                for (int c = 0; c < 3; ++c) {
                    const double expected = texel[c] * (sun[c] * n_dot_l + sky[c]);
                    same = same && std::fabs(shot.channel(uint32_t(px), uint32_t(py), c) - expected) <= 4.0;
                }
                if (!same && ++wrong <= 10)
                    ADD_FAILURE() << "pixel " << px << "," << py << " face " << face.axis << " texel "
                                  << int(u * side) << "," << int(v * side) << " shows "
                                  << shot.channel(uint32_t(px), uint32_t(py), 0) << " "
                                  << shot.channel(uint32_t(px), uint32_t(py), 1) << " "
                                  << shot.channel(uint32_t(px), uint32_t(py), 2) << ", the picture " << texel[0]
                                  << " " << texel[1] << " " << texel[2] << " lit by " << n_dot_l;
                ++compared[face.axis];
                ++colours[texel];
            }
        EXPECT_EQ(wrong, 0);
        // Both faces, and each colour the chain makes: the texture's two, their
        // mix, and all three darkened in the frame.
        EXPECT_GT(compared[1], 300) << "front";
        EXPECT_GT(compared[2], 300) << "top";
        EXPECT_EQ(colours.size(), 6u);
        for (const auto& [colour, count] : colours)
            EXPECT_GT(count, 10) << colour[0] << " " << colour[1] << " " << colour[2];
    }
}

} // namespace sample_crate_pattern_test
