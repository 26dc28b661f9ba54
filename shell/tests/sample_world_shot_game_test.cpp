// The sample's world as a player sees it in frame 240, when the stack has
// come to rest: a screenshot read against the test's own picture of the
// scene. The test casts a ray from the camera's eye through each pixel it
// checks, with its own perspective from the camera's numbers (eye, target,
// horizontal field of view, the screen's shape), and finds what it meets
// first: a crate as the frame logs it, the ball, the 12 m ground or nothing.
// Where it meets a crate or the ground, the pixel shows the material's
// diffuse colour lit by the sun's N.L and the sky's light; where it meets
// nothing, the clear colour.
#include "sample_data.h"
#include "sample_screenshot.h"
#include "sample_shot_camera.h"
#include "sample_view_camera.h"
#include "sample_world_run.h"
#include "scene_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sample_world_shot_test {

using sample_world_test::Pose;
using sample_world_test::SampleWorld;
using sample_world_test::type_of;
using shell_test::scene_pixels::scene_line;
using sample_view_camera::TestCamera;
using sample_view_camera::Vec;
using sample_view_camera::add;
using sample_view_camera::cross;
using sample_view_camera::dot;
using sample_view_camera::unit;

// In frame 240 the screenshot, and the camera's and the light's numbers.
const std::string shot_in_frame_240 = R"lua(
local world_render, shot_taken = render, false
function render()
    world_render()
    if test_frame == 240 and not shot_taken then
        shot_taken = true
        Application:screenshot("world240.tga")
        local scene = require("sample_scene")
        local function line(name, v) print(string.format("[scene] %s %.9g %.9g %.9g", name, v.x, v.y, v.z)) end
        line("eye", sample_world.eye)
        line("target", sample_world.looked_at)
        print(string.format("[scene] fov %.9g", sample_world.camera:fov()))
        line("sun", sample_world.sun:final_color())
        line("sky", sample_world.sky:final_color())
        line("direction", scene.light_direction)
        line("red", scene.diffuse.red)
        line("ground", scene.diffuse.ground)
        line("clear", scene.clear_color * 255)
    end
end
)lua";

// What a ray meets first: its kind, the body's name, the surface's normal.
struct Hit {
    std::string kind = "nothing";
    std::string name;
    Vec normal{};
    double distance = 1e30;
};

// The crate as a box on its logged axes, entered where the slabs overlap.
void meet_crate(const Pose& crate, const Vec& from, const Vec& along, Hit& hit) {
    const Vec x{crate.rotation[0], crate.rotation[1], crate.rotation[2]};
    const Vec z{crate.rotation[3], crate.rotation[4], crate.rotation[5]};
    const Vec axes[3] = {x, cross(z, x), z};
    const Vec offset = add(from, crate.position, -1.0);
    const double half = kvl_test::sample_crate_half_side;
    double enter = 0.0, leave = 1e30;
    Vec normal{};
    for (const Vec& axis : axes) {
        const double o = dot(offset, axis), d = dot(along, axis);
        if (std::fabs(d) < 1e-12) {
            if (std::fabs(o) > half)
                return;
            continue;
        }
        double t0 = (-half - o) / d, t1 = (half - o) / d;
        // Entering through the face on the side the ray comes from.
        const double side = d > 0 ? -1.0 : 1.0;
        if (t0 > t1)
            std::swap(t0, t1);
        if (t0 > enter) {
            enter = t0;
            normal = {axis[0] * side, axis[1] * side, axis[2] * side};
        }
        leave = std::min(leave, t1);
    }
    if (enter <= leave && enter > 0.0 && enter < hit.distance)
        hit = {"crate", crate.name, normal, enter};
}

void meet_ball(const Pose& ball, const Vec& from, const Vec& along, Hit& hit) {
    const Vec offset = add(from, ball.position, -1.0);
    const double r = kvl_test::sample_ball_radius;
    const double b = dot(offset, along), c = dot(offset, offset) - r * r;
    if (b * b - c < 0.0)
        return;
    const double t = -b - std::sqrt(b * b - c);
    if (t > 0.0 && t < hit.distance)
        hit = {"ball", ball.name, unit(add(add(from, along, t), ball.position, -1.0)), t};
}

// The ground's top face, a square of 12 m at height 0.
void meet_ground(const Vec& from, const Vec& along, Hit& hit) {
    if (along[2] >= 0.0)
        return;
    const double t = -from[2] / along[2];
    const Vec at = add(from, along, t);
    const double half = kvl_test::sample_ground_half_side;
    if (std::fabs(at[0]) <= half && std::fabs(at[1]) <= half && t < hit.distance)
        hit = {"ground", "ground", {0, 0, 1}, t};
}

Hit first_hit(const std::vector<Pose>& bodies, const TestCamera& camera, long x, long y) {
    const Vec along = camera.ray(x, y);
    Hit hit;
    meet_ground(camera.eye, along, hit);
    for (const Pose& body : bodies) {
        if (type_of(body.name) == "crate")
            meet_crate(body, camera.eye, along, hit);
        else if (type_of(body.name) == "ball")
            meet_ball(body, camera.eye, along, hit);
    }
    return hit;
}

class SampleWorldShot : public SampleWorld {
protected:
    // The colour the shaders give a surface of that diffuse colour (0 to 255)
    // facing `normal`: the sun's light by N.L and the sky's on every face.
    Vec lit(const double* diffuse, const Vec& normal) const {
        const double n_dot_l = std::max(-dot(normal, unit({direction[0], direction[1], direction[2]})), 0.0);
        return {diffuse[0] * (sun[0] * n_dot_l + sky[0]), diffuse[1] * (sun[1] * n_dot_l + sky[1]),
                diffuse[2] * (sun[2] * n_dot_l + sky[2])};
    }
    void expect_colour(long x, long y, const Vec& colour, const std::string& what) const {
        ASSERT_TRUE(x >= 0 && y >= 0 && x < long(shot.width) && y < long(shot.height)) << what;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shot.channel(uint32_t(x), uint32_t(y), c), colour[c], 6.0)
                << what << " at " << x << "," << y << " channel " << c;
    }

    shell_test::Screenshot shot;
    double sun[3]{}, sky[3]{}, direction[3]{}, red[3]{}, ground[3]{}, clear[3]{};
};

TEST_F(SampleWorldShot, FrameTwoFortyShowsEachCrateTheGroundAroundTheStackAndTheSky) {
    run_sample(243, "shot", shot_in_frame_240);
    ASSERT_GE(console->index_of("INF", "[Application] Screenshot world240.tga written"), 0) << last_output;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "world240.tga")));
    const std::vector<Pose> bodies = sample_world_test::poses(*console, 240, "body");
    ASSERT_EQ(bodies.size(), 13u) << last_output;
    const auto logged = sample_shot_camera::logged_camera(*console, shot.width, shot.height);
    ASSERT_TRUE(logged) << last_output;
    const TestCamera& camera = *logged;
    ASSERT_TRUE(scene_line(*console, "sun", 3, sun));
    ASSERT_TRUE(scene_line(*console, "sky", 3, sky));
    ASSERT_TRUE(scene_line(*console, "direction", 3, direction));
    ASSERT_TRUE(scene_line(*console, "red", 3, red));
    ASSERT_TRUE(scene_line(*console, "ground", 3, ground));
    ASSERT_TRUE(scene_line(*console, "clear", 3, clear));

    // Each crate's centre: the crate itself in front, in its lit colour.
    int crates = 0;
    for (const Pose& body : bodies) {
        if (type_of(body.name) != "crate")
            continue;
        ++crates;
        const auto at = camera.pixel(body.position);
        const Hit hit = first_hit(bodies, camera, at[0], at[1]);
        ASSERT_EQ(hit.name, body.name) << body.line;
        expect_colour(at[0], at[1], lit(red, hit.normal), body.line);
    }
    EXPECT_EQ(crates, 11);

    // The ground 3 m to either side, in front and behind to the sides of
    // the stack, out of its shadow, which falls away from the camera. In
    // front, 2 m clear of the pair of crates: the ground's lightmap gives
    // ground next to a crate less of the sky.
    for (const Vec& point : {Vec{-300, 0, 0}, Vec{300, 0, 0}, Vec{-200, -350, 0}, Vec{-300, 300, 0},
                             Vec{300, 300, 0}, Vec{-500, -500, 0}, Vec{500, -500, 0}}) {
        const auto at = camera.pixel(point);
        const Hit hit = first_hit(bodies, camera, at[0], at[1]);
        ASSERT_EQ(hit.kind, "ground") << point[0] << "," << point[1];
        expect_colour(at[0], at[1], lit(ground, {0, 0, 1}), "ground");
    }

    // Beyond the ground's far corners and under the title's line: the sky.
    const long w = long(shot.width), h = long(shot.height);
    for (const std::array<long, 2>& at : {std::array<long, 2>{w - 1, 0}, {w - 1, h / 4}, {0, h / 4}, {w / 2, 40}}) {
        ASSERT_EQ(first_hit(bodies, camera, at[0], at[1]).kind, "nothing") << at[0] << "," << at[1];
        expect_colour(at[0], at[1], {clear[0], clear[1], clear[2]}, "sky");
    }

    // The ball's centre is the ball's, neither the sky nor the ground.
    for (const Pose& body : bodies)
        if (type_of(body.name) == "ball") {
            const auto at = camera.pixel(body.position);
            ASSERT_EQ(first_hit(bodies, camera, at[0], at[1]).kind, "ball");
            const Vec pixel{double(shot.channel(uint32_t(at[0]), uint32_t(at[1]), 0)),
                            double(shot.channel(uint32_t(at[0]), uint32_t(at[1]), 1)),
                            double(shot.channel(uint32_t(at[0]), uint32_t(at[1]), 2))};
            for (const Vec& other : {Vec{clear[0], clear[1], clear[2]}, lit(ground, {0, 0, 1})})
                EXPECT_GT(std::max({std::fabs(pixel[0] - other[0]), std::fabs(pixel[1] - other[1]),
                                    std::fabs(pixel[2] - other[2])}),
                          12.0)
                    << body.line;
        }
}

} // namespace sample_world_shot_test
