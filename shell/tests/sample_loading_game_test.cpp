// The sample's loading screen through the executable, with the render thread
// the sample's context asks for: while init loads the level (the test makes
// the load last a second longer, so that the loading screen's thread draws
// frames of it) a screenshot shows the loading screen's clear
// colour with its orange block in its row near the bottom; the program's
// third frame shows the level instead, and the loading screen's thread ended
// when init returned, before the first frame was drawn.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"
#include "sample_world_run.h"
#include "../../engine/application/tests/application/screenshot_pixels.h"

#include <gtest/gtest.h>

#include <string>

namespace sample_loading_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const loading_hook = R"lua(
local world_load = sample_world.load
-- Busy for that many processor seconds of the whole process: the script's
-- numbers are too coarse for the calendar clock.
local function busy(seconds)
    local start = os.clock()
    while os.clock() - start < seconds do end
end
function sample_world.load()
    -- Half a second in, the loading screen has drawn a few frames.
    busy(0.5)
    Application:screenshot("loading.tga")
    busy(0.5)
    world_load()
    print("[test] level loaded")
end
local shot_render, shot_frames = render, 0
function render()
    shot_render()
    shot_frames = shot_frames + 1
    if shot_frames == 3 then
        Application:screenshot("level.tga")
    elseif shot_frames == 12 then
        Application:quit()
    end
end
)lua";

// The loading screen's clear colour (0.1, 0.08, 0.2) and block colour
// (1, 0.6, 0.1) in bytes, the block's row (0.8 to 0.84 of the screen's height
// from the top), and the world's sky (0.2, 0.3, 0.45).
const int loading_colour[3] = {26, 20, 51};
const int block_colour[3] = {255, 153, 26};
const int sky_colour[3] = {51, 77, 115};

class SampleLoading : public Executable {
protected:
    kvl_test::ScreenshotPixels shot(const std::string& name) {
        kvl_test::ScreenshotPixels pixels;
        const std::filesystem::path file = shell_test::find_screenshot(root, name);
        EXPECT_FALSE(file.empty()) << name;
        if (!file.empty()) {
            EXPECT_TRUE(pixels.read(read_file(file))) << name;
        }
        return pixels;
    }
    // Pixels of the colour (within 3 per channel) on row y.
    static int count_on_row(const kvl_test::ScreenshotPixels& pixels, int y, const int (&rgb)[3]) {
        int found = 0;
        for (int x = 0; x < pixels.width; ++x) found += pixels.near(x, y, rgb, 3);
        return found;
    }
};

TEST_F(SampleLoading, TheLevelLoadsBehindTheLoadingScreenThenShows) {
    set_threaded(true);
    write_main(read_file(std::filesystem::path(KVL_SAMPLE_DIR) / "data/lib/main.lua") + loading_hook);
    const GameProcess run = start(game_arguments(), "loading");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[sample] first frame rendered")) << errors(run) << console.transcript();
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
    sample_world_test::expect_no_sanitizer_report(errors(run));

    const int started = console.index_of("INF", "[loading] loading screen started");
    EXPECT_GE(started, 0) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[loading screen] shown"), 0) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[loading screen] first pass"), 0) << console.transcript();
    const int loaded = console.index_of("INF", "[test] level loaded");
    const int exited = console.index_of("INF", "[ThreadManager] Thread kvlLoadingEnvironment exited");
    EXPECT_GT(loaded, started);
    EXPECT_GT(exited, loaded) << console.transcript();
    EXPECT_LT(exited, console.index_of("INF", "[sample] first frame rendered")) << console.transcript();

    const kvl_test::ScreenshotPixels loading = shot("loading.tga");
    const kvl_test::ScreenshotPixels level = shot("level.tga");
    ASSERT_GT(loading.width, 0);
    ASSERT_GT(level.width, 0);
    const int w = loading.width, h = loading.height;
    // The screen is the loading colour but for the block's row.
    for (const double y : {0.1, 0.5, 0.75, 0.9})
        EXPECT_EQ(count_on_row(loading, int(y * h), loading_colour), w) << "row " << y;
    const int block_row = int(0.82 * h);
    const int block = count_on_row(loading, block_row, block_colour);
    // A fifth of the row, but where the block is cut by the screen's edge.
    EXPECT_GT(block, 0) << console.transcript();
    EXPECT_LE(block, w / 5 + 2);
    EXPECT_EQ(block + count_on_row(loading, block_row, loading_colour), w);
    // Then the level: the world's sky in the top right corner, no loading
    // colour anywhere on the rows.
    const int corner = level.width - 3;
    EXPECT_TRUE(level.near(corner, 2, sky_colour, 3))
        << level.channel(corner, 2, 0) << " " << level.channel(corner, 2, 1) << " " << level.channel(corner, 2, 2);
    for (const double y : {0.1, 0.5, 0.82, 0.9})
        EXPECT_EQ(count_on_row(level, int(y * level.height), loading_colour), 0) << "row " << y;
}

} // namespace sample_loading_game_test
