// The sample as a new user first sees it: its scene module's screenshot at
// the screen's shape shows a round sphere (width over height of its pixels
// within 5 %), the cube's face that the sun does not reach lit by the sky's
// ambient term, not black; and from its second start on the sample logs no
// warning and no error.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"
#include "scene_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
using shell_test::scene_pixels::scene_line;

// Where the camera puts the sphere's centre, a point of the ground in front
// of the models and the centre of the cube's face towards +x (the sun shines
// along (0, 0.6, -0.8): that face gets none of it); the colour expected
// there: the cube's diffuse colour times the sky's.
const std::string looks_program = shell_test::scene_pixels::sample_scene_program("looks.tga", R"lua(
        local camera = sample_scene.camera
        local function at(name, point)
            local s = camera:world_to_screen(point)
            print(string.format("[scene] %s %.9g %.9g", name, s.x, s.y))
        end
        at("sphere", Sample:get_object("sphere"):position())
        at("ground", Vector3(0, -2, 0))
        local cube = Sample:get_object("cube"):position()
        at("face", Vector3(cube.x + 1, cube.y, cube.z))
        local d, sky = sample_scene.diffuse.red, sample_scene.sky:final_color()
        print(string.format("[scene] unlit %.9g %.9g %.9g", d.x * sky.x, d.y * sky.y, d.z * sky.z))
        local c = sample_scene.clear_color
        print(string.format("[scene] clear %.9g %.9g %.9g", c.x * 255, c.y * 255, c.z * 255))
)lua");

class SampleLooks : public Executable {
protected:
    // The pixel of a point given from -1 to 1 across the screen.
    static void to_pixel(const shell_test::Screenshot& shot, const double* point, long& x, long& y) {
        x = std::lround((point[0] + 1.0) * 0.5 * shot.width - 0.5);
        y = std::lround((point[1] + 1.0) * 0.5 * shot.height - 0.5);
    }
    static bool near_colour(const shell_test::Screenshot& shot, long x, long y, const int* colour, int tolerance) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(shot.channel(uint32_t(x), uint32_t(y), c) - colour[c]) > tolerance) return false;
        return true;
    }
};

TEST_F(SampleLooks, TheSphereIsRoundAndNoFaceIsBlack) {
    write_main(looks_program);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);
    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "looks.tga"))) << output(run);
    double sphere[2], ground[2], face[2], unlit[3], clear[3];
    ASSERT_TRUE(scene_line(console, "sphere", 2, sphere));
    ASSERT_TRUE(scene_line(console, "ground", 2, ground));
    ASSERT_TRUE(scene_line(console, "face", 2, face));
    ASSERT_TRUE(scene_line(console, "unlit", 3, unlit));
    ASSERT_TRUE(scene_line(console, "clear", 3, clear));

    // The sphere's pixels: neither the sky's clear colour nor the ground's.
    long x = 0, y = 0;
    to_pixel(shot, ground, x, y);
    const int ground_colour[3] = {shot.channel(uint32_t(x), uint32_t(y), 0), shot.channel(uint32_t(x), uint32_t(y), 1),
                                  shot.channel(uint32_t(x), uint32_t(y), 2)};
    const int clear_colour[3] = {int(std::lround(clear[0])), int(std::lround(clear[1])), int(std::lround(clear[2]))};
    const auto on_sphere = [&](long px, long py) {
        return px >= 0 && py >= 0 && px < long(shot.width) && py < long(shot.height) &&
               !near_colour(shot, px, py, ground_colour, 3) && !near_colour(shot, px, py, clear_colour, 3);
    };
    long cx = 0, cy = 0;
    to_pixel(shot, sphere, cx, cy);
    ASSERT_TRUE(on_sphere(cx, cy));
    long left = cx, right = cx, top = cy, bottom = cy;
    while (on_sphere(left - 1, cy)) --left;
    while (on_sphere(right + 1, cy)) ++right;
    while (on_sphere(cx, top - 1)) --top;
    while (on_sphere(cx, bottom + 1)) ++bottom;
    const double width = double(right - left + 1), height = double(bottom - top + 1);
    EXPECT_GT(height, 50.0);
    EXPECT_NEAR(width / height, 1.0, 0.05) << width << " x " << height << " pixels";

    // The unlit face shows the cube's colour in the sky's light.
    to_pixel(shot, face, x, y);
    ASSERT_LT(x, long(shot.width));
    ASSERT_LT(y, long(shot.height));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(shot.channel(uint32_t(x), uint32_t(y), c), unlit[c], 2.0) << "channel " << c;
    EXPECT_GT(shot.channel(uint32_t(x), uint32_t(y), 0), 0);
}

TEST_F(SampleLooks, ASecondStartLogsNoWarningAndNoError) {
    // The sample's own program, ended by a termination once it has drawn.
    for (const char* name : {"first", "second"}) {
        const GameProcess run = start(game_arguments(), name);
        GameConsole console;
        connect(console);
        ASSERT_TRUE(console.wait_for("INF", "[sample] first frame rendered")) << errors(run);
        ASSERT_EQ(kill(run.pid, SIGTERM), 0);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run);
        if (std::string(name) == "first") continue;
        for (const auto& line : console.lines()) {
            EXPECT_NE(line.channel, "ERR") << line.text;
            EXPECT_NE(line.channel, "WRN") << line.text;
        }
        EXPECT_GE(console.index_of("INF", "[sample] destroy"), 0);
    }
}

} // namespace
