// Script drawing in the running game: a program draws with brushes and a pen
// of the "Draw" global from its "update", every frame, in the world and on
// the screen, and floods a persistence-0 brush with 2000 quads a frame. The
// screenshot shows each primitive where the test's own projection of the
// camera the game reports puts it, and the resident memory stays level from
// frame 600 to frame 1200 (the first few hundred frames warm the device's
// buffers and the heaps up; a drawer that kept its atoms would grow by some
// 300 KB a frame).
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const draw_game = R"lua(
local sample_scene = require("sample_scene")
local frames = 0
local camera, viewport, screen, solid, pen, flood

function init()
    viewport = Application:create_world_viewport(0, 0, 1, 1)
    camera = sample_scene.make_view(World, viewport, Vector3(0, -1600, 1200), Vector3(0, 0, 0), 50)
    camera:set_far_range(10000)
    Application:set_clear_color("world", Vector3(0, 0, 0))
    screen = Draw:brush(Color(1, 0, 0), 0, true)
    solid = Draw:brush(Color(0, 1, 0))
    pen = Draw:pen(Color(1, 1, 0), 0, true)
    flood = Draw:brush(Color(0, 0, 1), 0, true)
end

function update()
    frames = frames + 1
    screen:quad(Vector3(-0.9, 0.5, 0), Vector3(-0.5, 0.5, 0), Vector3(-0.5, 0.9, 0), Vector3(-0.9, 0.9, 0))
    solid:sphere(Vector3(-400, 0, 0), 150)
    solid:box(Vector3(400, 0, 0), Vector3(120, 120, 120))
    pen:line(Vector3(0.4, -0.7, 0), Vector3(0.9, -0.7, 0), 0.1)
    for i = 1, 2000 do
        flood:quad(Vector3(0.5, 0.5, 0), Vector3(0.6, 0.5, 0), Vector3(0.6, 0.6, 0), Vector3(0.5, 0.6, 0))
    end
    if frames == 600 or frames == 1200 then
        print("[draw] frame " .. frames)
    end
end

function render()
    Application:render("World", viewport)
    if frames == 600 then
        Application:screenshot("draw.tga")
        local p, q = camera:position(), camera:new_rotation()
        local f, u = q:y(), q:z()
        print(string.format("[draw] camera %f %f %f %f %f %f %f %f %f %f %f %f", p.x, p.y, p.z, f.x, f.y, f.z,
            u.x, u.y, u.z, camera:fov(), camera:width_multiplier(), camera:aspect_ratio()))
    elseif frames == 1300 then
        Application:quit()
    end
end
)lua";

// Resident pages of the process.
long resident_pages(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident;
}

TEST_F(Executable, ScriptBrushesAndPensDrawEachFrameWhereTheyArePlacedAndAge) {
    write_main(draw_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[draw] frame 600")) << output(run);
    const long at_600 = resident_pages(run.pid);
    ASSERT_TRUE(console.wait_for("INF", "[draw] frame 1200")) << output(run);
    const long at_1200 = resident_pages(run.pid);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);
    ASSERT_GT(at_600, 0);
    EXPECT_LE(double(at_1200), 1.05 * double(at_600)) << at_600 << " pages at frame 600, " << at_1200 << " at 1200";

    // The camera as the game reports it: place, forward and up axes, the
    // full horizontal opening in degrees, width multiplier, aspect ratio.
    double c[12] = {};
    bool reported = false;
    for (const auto& line : console.lines()) {
        const size_t at = line.text.find("[draw] camera ");
        if (at == std::string::npos) continue;
        std::istringstream in(line.text.substr(at + 14));
        for (double& value : c) in >> value;
        reported = bool(in);
    }
    ASSERT_TRUE(reported) << output(run);

    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "draw.tga"))) << output(run);
    ASSERT_GT(shot.width, 64u);
    ASSERT_GT(shot.height, 64u);
    // Screen space runs from -1 to 1, y upwards.
    const auto pixel_x = [&](double x) { return uint32_t(std::lround((x + 1.0) / 2.0 * shot.width)); };
    const auto pixel_y = [&](double y) { return uint32_t(std::lround((1.0 - y) / 2.0 * shot.height)); };
    // A world point through the reported camera: right = forward x up.
    const double f[3] = {c[3], c[4], c[5]}, u[3] = {c[6], c[7], c[8]};
    const double r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const double t = std::tan(c[9] * M_PI / 360.0);
    const auto project = [&](double x, double y, double z, double& sx, double& sy) {
        const double d[3] = {x - c[0], y - c[1], z - c[2]};
        const double right = d[0] * r[0] + d[1] * r[1] + d[2] * r[2];
        const double up = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        const double depth = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
        sx = right / (depth * c[10] * t);
        sy = up * c[11] / (depth * t);
    };
    const auto expect_colour = [&](double sx, double sy, int red, int green, int blue, const char* what) {
        const uint32_t x = pixel_x(sx), y = pixel_y(sy);
        const int want[3] = {red, green, blue};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(shot.channel(x, y, k), want[k], 40) << what << " at " << sx << ", " << sy << " channel " << k;
    };

    double sx = 0, sy = 0;
    project(-400, 0, 0, sx, sy);
    expect_colour(sx, sy, 0, 255, 0, "the sphere");
    // Its edge: 150 cm out along the camera's right is still on it at 120.
    double ex = 0, ey = 0;
    project(-400 + 120, 0, 0, ex, ey);
    expect_colour(ex, ey, 0, 255, 0, "inside the sphere's edge");
    project(-400 - 200, 0, 0, ex, ey);
    expect_colour(ex, ey, 0, 0, 0, "beside the sphere");
    project(400, 0, 0, sx, sy);
    expect_colour(sx, sy, 0, 255, 0, "the box");
    project(0, 0, 0, sx, sy);
    expect_colour(sx, sy, 0, 0, 0, "between them");
    expect_colour(-0.7, 0.7, 255, 0, 0, "the screen quad");
    expect_colour(-0.95, 0.7, 0, 0, 0, "left of the screen quad");
    expect_colour(0.65, -0.7, 255, 255, 0, "the pen's line");
    expect_colour(0.65, -0.85, 0, 0, 0, "below the pen's line");
    expect_colour(0.55, 0.55, 0, 0, 255, "the flood's quads");
    expect_colour(0.0, 0.9, 0, 0, 0, "the clear");
}

} // namespace
