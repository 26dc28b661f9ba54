// The sample's crates in two levels of detail, through the executable
// headless at a forced time step of 1/60 s. Once the fallen crates rest, the
// test's lines stand the world's camera at two places in turn, each for
// eighteen frames: behind the stack, off to one side so that the pool's
// floating crate is out of the view; then in front of the pair. In the last
// frame at each place they log the camera's numbers and where every crate
// stands. The test decides itself which crates the camera's frustum holds
// (the camera's six planes against each crate's box) and which of those lie
// beyond the crates' level-of-detail distance (their depth along the view,
// scaled to a 60 degree view as the engine scales distances), and checks
// the world's report of the step models it drew against that: the cube for
// the near crates, the low-detail block for the far ones, nothing for the
// crates outside. The second place's screenshot shows each crate the test
// sees unhidden in its level's colour: red near, pale blue far.
#include "sample_screenshot.h"
#include "sample_view_camera.h"
#include "sample_world_run.h"
#include "scene_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace sample_far_crates_test {

using sample_view_camera::TestCamera;
using sample_view_camera::Vec;
using sample_view_camera::add;
using sample_view_camera::cross;
using sample_view_camera::dot;
using sample_view_camera::unit;
using sample_world_test::SampleWorld;

// The crates' object files: the cube up to this scaled depth, the block
// beyond (data/objects/crate.xml, checked below).
constexpr double lod_distance = 3000.0;
constexpr double crate_half_side = 50.0;
// The engine scales view depths by tan(fov / 2) / tan(30 degrees).
const double tan_30 = std::tan(M_PI / 6.0);
// No crate closer than this to the distance or to a frustum plane: the
// few centimetres the crates may still settle leave the answer alone.
constexpr double margin = 15.0;

// The camera's places: from the frame it stands there to the frame its
// numbers and the crates are logged.
struct Place {
    int from, check;
    Vec eye, target;
};
const Place places[] = {
    // Behind the stack looking along -y, 13.6 m to the side: the pool's
    // crate (x -400, y 400) falls right of the view.
    {80, 98, {1360, 4100, 150}, {1360, 0, 150}},
    // In front of the pair looking along +y: the pair near, the stack and the
    // pool's crate far.
    {99, 117, {0, -4300, 150}, {0, 0, 150}},
};

std::string place_lines() {
    std::string table;
    for (const Place& p : places) {
        char row[200];
        std::snprintf(row, sizeof row, "    {from = %d, check = %d, eye = Vector3(%g, %g, %g), target = Vector3(%g, %g, %g)},\n",
                      p.from, p.check, p.eye[0], p.eye[1], p.eye[2], p.target[0], p.target[1], p.target[2]);
        table += row;
    }
    return "local far_places = {\n" + table + "}\n";
}

const char* const far_lines = R"lua(
local far_update, far_render, far_check = update, render, nil
local function axes(unit)
    local q = unit:rotation()
    local x, z = q:x(), q:z()
    return string.format("%.9g %.9g %.9g %.9g %.9g %.9g", x.x, x.y, x.z, z.x, z.y, z.z)
end
local function crates()
    local found = {}
    for _, unit in ipairs(sample_world.units) do
        if unit:type() == "crate" then found[#found + 1] = {unit, "level"} end
    end
    found[#found + 1] = {require("sample_pool").crate, "pool"}
    return found
end
function update(time, delta)
    far_update(time, delta)
    for i, place in ipairs(far_places) do
        if test_frame == place.from then
            local director = sample_world.viewport:director()
            local view = director:make_camera(sample_world.camera, "fixed")
            view:set_camera(place.eye)
            view:set_target(place.target)
            director:set_camera(view)
        elseif test_frame == place.check then
            local camera = sample_world.camera
            local eye, target = place.eye, place.target
            print(string.format("[test] camera %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g", i,
                eye.x, eye.y, eye.z, target.x, target.y, target.z, camera:fov(), camera:near_range(),
                camera:far_range(), camera:aspect_ratio()))
            for _, each in ipairs(crates()) do
                local p = sample_world.unit_position(each[1])
                print(string.format("[test] crate %d %s %.9g %.9g %.9g %s", i, each[2], p.x, p.y, p.z, axes(each[1])))
            end
            print("[test] checked " .. i)
            far_check = i
        end
    end
end
function render()
    far_render()
    if far_check == 2 then
        far_check = nil
        Application:screenshot("far_crates.tga")
    end
end
)lua";

struct Camera {
    Vec eye{}, target{};
    double fov = 0, near = 0, far = 0, aspect = 0;
};

struct Crate {
    std::string kind;
    Vec centre{};
    // The box's axes in the world.
    std::array<Vec, 3> axes{};
};

// What the lines of one place logged.
struct Logged {
    Camera camera;
    std::vector<Crate> crates;
    // The console line of "[test] checked N".
    size_t checked_line = 0;
};

Logged logged(const shell_test::GameConsole& console, int place) {
    Logged found;
    const std::string tag = " " + std::to_string(place) + " ";
    for (size_t i = 0; i < console.lines().size(); ++i) {
        const std::string& text = console.lines()[i].text;
        if (text.rfind("[test] camera" + tag, 0) == 0) {
            std::istringstream in(text.substr(13 + tag.size()));
            Camera& c = found.camera;
            in >> c.eye[0] >> c.eye[1] >> c.eye[2] >> c.target[0] >> c.target[1] >> c.target[2] >> c.fov >> c.near >>
                c.far >> c.aspect;
        } else if (text.rfind("[test] crate" + tag, 0) == 0) {
            std::istringstream in(text.substr(12 + tag.size()));
            Crate crate;
            Vec x{}, z{};
            in >> crate.kind >> crate.centre[0] >> crate.centre[1] >> crate.centre[2] >> x[0] >> x[1] >> x[2] >>
                z[0] >> z[1] >> z[2];
            if (in.fail())
                continue;
            crate.axes = {x, cross(z, x), z};
            found.crates.push_back(crate);
        } else if (text == "[test] checked" + tag.substr(0, tag.size() - 1)) {
            found.checked_line = i;
        }
    }
    return found;
}

// The camera's frustum as the test sees it: z up, the field of view across
// the screen's width, planes through the eye and the near and far planes,
// each normal pointing into the view.
struct Frustum {
    std::array<Vec, 6> normals{};
    std::array<Vec, 6> points{};
    Vec forward{};

    explicit Frustum(const Camera& c) {
        forward = unit(add(c.target, c.eye, -1.0));
        const Vec right = unit(cross(forward, {0, 0, 1}));
        const Vec up = cross(right, forward);
        const double w = std::tan(c.fov * M_PI / 360.0), h = w / c.aspect;
        normals = {forward, add({0, 0, 0}, forward, -1.0), unit(add(right, forward, w)),
                   unit(add(add({0, 0, 0}, right, -1.0), forward, w)), unit(add(up, forward, h)),
                   unit(add(add({0, 0, 0}, up, -1.0), forward, h))};
        points = {add(c.eye, forward, c.near), add(c.eye, forward, c.far), c.eye, c.eye, c.eye, c.eye};
    }
    // The least and the most signed distance of the box's corners from
    // each plane.
    std::array<std::array<double, 2>, 6> spans(const Crate& crate) const {
        std::array<std::array<double, 2>, 6> out{};
        for (int p = 0; p < 6; ++p)
            out[p] = {1e30, -1e30};
        for (int k = 0; k < 8; ++k) {
            Vec corner = crate.centre;
            for (int a = 0; a < 3; ++a)
                corner = add(corner, crate.axes[a], (k >> a & 1 ? 1.0 : -1.0) * crate_half_side);
            for (int p = 0; p < 6; ++p) {
                const double d = dot(add(corner, points[p], -1.0), normals[p]);
                out[p] = {std::min(out[p][0], d), std::max(out[p][1], d)};
            }
        }
        return out;
    }
};

enum class Seen { OUT_OF_VIEW, NEAR_STEP, FAR_STEP, UNSURE };

// Outside when all eight corners lie outside one plane, inside when all lie
// inside every plane, by the margin; near or far by the scaled depth of the
// crate's centre.
Seen seen(const Frustum& frustum, const Camera& camera, const Crate& crate) {
    bool inside = true;
    for (const auto& span : frustum.spans(crate)) {
        if (span[1] < -margin)
            return Seen::OUT_OF_VIEW;
        if (span[0] < margin)
            inside = false;
    }
    if (!inside)
        return Seen::UNSURE;
    const double depth = dot(add(crate.centre, camera.eye, -1.0), frustum.forward);
    const double scaled = depth * std::tan(camera.fov * M_PI / 360.0) / tan_30;
    if (std::fabs(scaled - lod_distance) < margin)
        return Seen::UNSURE;
    return scaled < lod_distance ? Seen::NEAR_STEP : Seen::FAR_STEP;
}

// "[World] Levels of detail drawn: NAME COUNT, NAME COUNT": the last such
// line before the console line `before`.
std::map<std::string, int> drawn_before(const shell_test::GameConsole& console, size_t before) {
    std::map<std::string, int> drawn;
    const std::string head = "[World] Levels of detail drawn: ";
    for (size_t i = 0; i < before && i < console.lines().size(); ++i) {
        const std::string& text = console.lines()[i].text;
        if (text.rfind(head, 0) != 0)
            continue;
        drawn.clear();
        std::istringstream in(text.substr(head.size()));
        std::string name;
        int count = 0;
        while (in >> name >> count) {
            drawn[name] = count;
            char comma = 0;
            in >> comma;
        }
    }
    return drawn;
}

// The nearest crate the ray from the eye meets, by the slab test against
// each box; -1 for none.
int first_crate(const std::vector<Crate>& crates, const Vec& eye, const Vec& along) {
    int best = -1;
    double nearest = 1e30;
    for (size_t c = 0; c < crates.size(); ++c) {
        double enter = 0, leave = 1e30;
        const Vec to = add(eye, crates[c].centre, -1.0);
        for (const Vec& axis : crates[c].axes) {
            const double o = dot(to, axis), d = dot(along, axis);
            if (std::fabs(d) < 1e-12) {
                if (std::fabs(o) > crate_half_side)
                    leave = -1;
                continue;
            }
            double t0 = (-crate_half_side - o) / d, t1 = (crate_half_side - o) / d;
            if (t0 > t1)
                std::swap(t0, t1);
            enter = std::max(enter, t0);
            leave = std::min(leave, t1);
        }
        if (enter <= leave && enter < nearest) {
            nearest = enter;
            best = int(c);
        }
    }
    return best;
}

class SampleFarCrates : public SampleWorld {};

TEST_F(SampleFarCrates, FarCratesDrawTheirBlockNearOnesTheirCubeAndCratesOutsideTheViewNothing) {
    const std::string object_file = read_file(std::filesystem::path(KVL_SAMPLE_DIR) / "data/objects/crate.xml");
    ASSERT_NE(object_file.find("<step name=\"crate\" max_distance=\"3000\"/>"), std::string::npos) << object_file;
    run_sample(places[1].check + 3, "far_crates", place_lines() + far_lines);
    if (HasFatalFailure())
        return;
    const shell_test::GameConsole& log = *console;

    int outside_total = 0, near_total = 0, far_total = 0;
    for (int place = 1; place <= 2; ++place) {
        SCOPED_TRACE("place " + std::to_string(place));
        const Logged at = logged(log, place);
        ASSERT_EQ(at.crates.size(), 12u) << log.transcript();
        ASSERT_GT(at.camera.aspect, 0.0);
        const Frustum frustum(at.camera);
        std::map<std::string, int> expected;
        for (const Crate& crate : at.crates) {
            const Seen s = seen(frustum, at.camera, crate);
            ASSERT_NE(s, Seen::UNSURE) << "a crate at " << crate.centre[0] << " " << crate.centre[1] << " "
                                       << crate.centre[2] << " lies within the margin";
            if (s == Seen::NEAR_STEP)
                ++expected["crate"], ++near_total;
            else if (s == Seen::FAR_STEP)
                ++expected["crate_far"], ++far_total;
            else
                ++outside_total;
        }
        EXPECT_EQ(drawn_before(log, at.checked_line), expected) << log.transcript();
    }
    // The places show every kind: the test's own numbers say so.
    EXPECT_GT(outside_total, 0);
    EXPECT_GT(near_total, 0);
    EXPECT_GT(far_total, 0);

    // The second place's picture: the middle of each level crate the eye
    // sees unhidden by another crate shows the cube's red near and the
    // block's pale blue far.
    shell_test::Screenshot shot;
    const std::filesystem::path shot_path = shell_test::find_screenshot(root, "far_crates.tga");
    ASSERT_TRUE(shot.read(shot_path)) << last_output;
    if (const char* keep = std::getenv("KVL_SAMPLE_SHOT_DIR"))
        std::filesystem::copy_file(shot_path, std::filesystem::path(keep) / "far_crates.tga",
                                   std::filesystem::copy_options::overwrite_existing);
    const Logged at = logged(log, 2);
    const Frustum frustum(at.camera);
    const TestCamera camera(at.camera.eye, at.camera.target, at.camera.fov, shot.width, shot.height);
    int red = 0, blue = 0;
    for (size_t c = 0; c < at.crates.size(); ++c) {
        const Crate& crate = at.crates[c];
        const Seen s = seen(frustum, at.camera, crate);
        if (crate.kind != "level" || s == Seen::OUT_OF_VIEW)
            continue;
        const std::array<long, 2> pixel = camera.pixel(crate.centre);
        if (first_crate(at.crates, camera.eye, camera.ray(pixel[0], pixel[1])) != int(c))
            continue;
        const int r = shot.channel(pixel[0], pixel[1], 0), b = shot.channel(pixel[0], pixel[1], 2);
        if (s == Seen::NEAR_STEP) {
            EXPECT_GT(r, b + 60) << "near crate " << c << " at pixel " << pixel[0] << ", " << pixel[1];
            ++red;
        } else {
            EXPECT_GT(b, r + 40) << "far crate " << c << " at pixel " << pixel[0] << ", " << pixel[1];
            ++blue;
        }
    }
    EXPECT_GT(red, 0);
    EXPECT_GT(blue, 0);
}

} // namespace sample_far_crates_test
