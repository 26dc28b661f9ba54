// The "-qa" overlay and the warning box in the running game, on a black
// clear: the overlay's half-white panel in the upper left corner with its
// black lines of text, the warning's lighter panel in the middle with the
// red title and the black text below it.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {
namespace debug_overlay_game {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const overlay_game = R"lua(
local sample_scene = require("sample_scene")
local frames = 0
local viewport

function init()
    viewport = Application:create_world_viewport(0, 0, 1, 1)
    sample_scene.make_view(World, viewport, Vector3(0, -1600, 1200), Vector3(0, 0, 0), 50)
    Application:set_clear_color("world", Vector3(0, 0, 0))
    Application:warn("Something went wrong\n\nand here is why", 100)
end

function update() frames = frames + 1 end

function render()
    Application:render("World", viewport)
    if frames == 30 then
        Application:screenshot("overlay.tga")
    elseif frames == 40 then
        Application:quit()
    end
end
)lua";

TEST_F(Executable, TheQaOverlayAndTheWarningBoxDrawOnTheScreen) {
    write_main(overlay_game);
    const GameProcess run = start(game_arguments({"-qa"}), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);

    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "overlay.tga"))) << output(run);
    ASSERT_GT(shot.width, 64u);
    ASSERT_GT(shot.height, 64u);
    // Screen space runs from -1 to 1, y upwards.
    const auto px = [&](double x) { return uint32_t(std::lround((x + 1.0) / 2.0 * shot.width)); };
    const auto py = [&](double y) { return uint32_t(std::lround((1.0 - y) / 2.0 * shot.height)); };
    const auto expect_grey = [&](double x, double y, int level, const char* what) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shot.channel(px(x), py(y), c), level, 12) << what << " at " << x << ", " << y;
    };
    // Pixels of the box that match the test.
    const auto count = [&](double x1, double y1, double x2, double y2, auto test) {
        int n = 0;
        for (uint32_t y = py(y2); y <= py(y1); ++y)
            for (uint32_t x = px(x1); x <= px(x2); ++x)
                n += test(shot.channel(x, y, 0), shot.channel(x, y, 1), shot.channel(x, y, 2)) ? 1 : 0;
        return n;
    };
    const auto dark = [](int r, int g, int b) { return r < 60 && g < 60 && b < 60; };

    // The overlay's panel: white at half its alpha over black, text-free at
    // its edges, and the clear beside it.
    expect_grey(-0.915, 0.74, 127, "the overlay panel's left margin");
    expect_grey(-0.6, 0.818, 127, "the overlay panel above the rates");
    expect_grey(-0.91, 0.66, 127, "the overlay panel below its heap lines");
    expect_grey(-0.95, 0.74, 0, "left of the overlay panel");
    expect_grey(-0.6, 0.85, 0, "above the overlay panel");
    // Its lines: black letters on the panel, where "FPS: ", "Used Memory: "
    // and the first heap line begin.
    EXPECT_GT(count(-0.9, 0.775, -0.8, 0.8, dark), 5) << "the rates line";
    EXPECT_GT(count(-0.9, 0.74, -0.7, 0.765, dark), 5) << "the memory line";
    EXPECT_GT(count(-0.9, 0.705, -0.7, 0.73, dark), 5) << "the first heap line";

    // The warning box: white at 70 % over black, its red title and black text.
    expect_grey(0.55, -0.55, 178, "the warning panel's corner");
    expect_grey(0.0, -0.3, 178, "the warning panel below its text");
    expect_grey(0.0, -0.7, 0, "below the warning panel");
    const auto red = [](int r, int g, int b) { return r > 150 && g < 80 && b < 80; };
    EXPECT_GT(count(-0.5, 0.4, -0.2, 0.5, red), 20) << "the title";
    EXPECT_EQ(count(-0.5, 0.4, -0.2, 0.5, dark), 0) << "the title";
    EXPECT_GT(count(-0.5, 0.26, -0.2, 0.3, dark), 5) << "the first line";
    // The empty second line leaves its row bare; the third is 0.1 lower.
    EXPECT_EQ(count(-0.5, 0.165, -0.2, 0.195, dark), 0) << "the empty line";
    EXPECT_GT(count(-0.5, 0.065, -0.2, 0.095, dark), 5) << "the third line";
}

} // namespace debug_overlay_game
} // namespace
