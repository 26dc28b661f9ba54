// The sample's title drawn over its scene: a program that uses the sample's
// scene module takes a screenshot in its third frame; the title's glyphs, in
// the sample's own "korvel" font, are letters inside their laid-out quads
// (each quad holds some of its glyph's pixels, and together they are well
// under two thirds filled, as a font's letters are and filled boxes are
// not), and nothing of them shows between or around those quads.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_data.h"
#include "sample_screenshot.h"
#include "scene_pixels.h"
#include "targa_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const std::string title_game_program = shell_test::scene_pixels::sample_scene_program("title.tga", "", "8");

bool title_glyph_pixel(const shell_test::Screenshot& shot, uint32_t x, uint32_t y) {
    return shot.channel(x, y, 0) >= 250 && shot.channel(x, y, 1) >= 250 && shot.channel(x, y, 2) >= 250;
}

// The title's glyph quads in a screenshot of that size, and the rectangle around them.
std::vector<shell_test::PixelRect> title_quads(uint32_t width, uint32_t height) {
    return shell_test::debug_output_quads(kvl_test::sample_font(), "korvelx sample", 0.04, -1.0, -1.0, width,
                                          height);
}

shell_test::PixelRect title_rectangle(const std::vector<shell_test::PixelRect>& quads) {
    shell_test::PixelRect title = quads.front();
    for (const shell_test::PixelRect& q : quads) {
        title.left = std::min(title.left, q.left);
        title.top = std::min(title.top, q.top);
        title.right = std::max(title.right, q.right);
        title.bottom = std::max(title.bottom, q.bottom);
    }
    return title;
}

// The title alone (nothing else binds a texture between its draws), with a
// screenshot in each of the first ten frames and a texture streamed in
// between: both make and fill textures of their own while the title's is bound.
const char* const title_frames_program = R"lua(local frames = 0
local streamed_at = nil
function init()
end
function update()
end
function render()
    Application:stats("title", "korvelx sample")
    frames = frames + 1
    if frames <= 10 then
        Application:screenshot("frame" .. frames .. ".tga")
    end
    if frames == 1 then
        TextureCache:request("streamed", "NORMAL", function() streamed_at = frames end)
    end
    if frames == 12 then
        assert(streamed_at and streamed_at < 10, "the stream arrived at frame " .. tostring(streamed_at))
        Application:quit()
    end
end
)lua";

TEST_F(Executable, TheSamplesTitleIsDrawnInItsFontAndNothingAroundIt) {
    draw_at_shipped_size();
    write_main(title_game_program);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);
    ASSERT_GE(console.index_of("INF", "[Application] Screenshot title.tga written"), 0) << output(run);
    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "title.tga")));

    // The title's debug output: 0.04 per em and per line, from the top left.
    const std::vector<shell_test::PixelRect> quads = title_quads(shot.width, shot.height);
    ASSERT_EQ(quads.size(), 14u);
    const shell_test::PixelRect title = title_rectangle(quads);
    // Every pixel within twelve of the title's rectangle: the glyph pixels
    // inside each quad, and none a pixel and a half outside all of them.
    std::vector<int> cell_pixels(quads.size(), 0), cell_glyph(quads.size(), 0);
    int stray = 0;
    for (uint32_t y = 0; y < shot.height; ++y) {
        for (uint32_t x = 0; x < shot.width; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            if (!title.contains(cx, cy, 12.0))
                continue;
            bool near = false;
            for (size_t q = 0; q < quads.size(); ++q) {
                if (quads[q].contains(cx, cy, 0.0)) {
                    ++cell_pixels[q];
                    cell_glyph[q] += title_glyph_pixel(shot, x, y);
                }
                near = near || quads[q].contains(cx, cy, 1.5);
            }
            if (!near && title_glyph_pixel(shot, x, y))
                ++stray;
        }
    }
    int pixels = 0, glyph = 0;
    for (size_t q = 0; q < quads.size(); ++q) {
        // The blank has no box.
        if (quads[q].right > quads[q].left) {
            EXPECT_GT(cell_glyph[q], 0) << "glyph " << q << " of the title shows nothing";
        }
        pixels += cell_pixels[q];
        glyph += cell_glyph[q];
    }
    EXPECT_GT(pixels, 500) << "the title covers whole pixels";
    EXPECT_LT(glyph, 0.6 * pixels) << glyph << " glyph pixels in " << pixels;
    EXPECT_GT(glyph, 0.15 * pixels) << glyph << " glyph pixels in " << pixels;
    EXPECT_EQ(stray, 0) << "glyph pixels between or around the title's glyphs";
}

// The title's font texture stays bound, so every frame shows the same white glyphs.
TEST_F(Executable, TheTitleStaysWhiteInEveryFrameWhileTexturesAreMade) {
    draw_at_shipped_size();
    std::string index = read_file(game / "db/index.xml");
    const size_t end = index.find("</database>");
    ASSERT_NE(end, std::string::npos);
    index.insert(end, "    <entry type=\"texture\" name=\"streamed\" extension=\"tga\" path=\"textures/streamed.tga\">"
                      "<metadata key=\"width\" value=\"2\"/><metadata key=\"height\" value=\"2\"/>"
                      "<metadata key=\"content_type\" value=\"COLORMAP\"/></entry>\n");
    write_game_file("db/index.xml", index);
    std::filesystem::create_directories(game / "db/textures");
    std::string texels = kvl_test::targa_header_32(2, 2);
    for (int i = 0; i < 4; ++i)
        texels += std::string{char(200), char(100), char(50), char(255)};
    write_game_file("db/textures/streamed.tga", texels);
    write_main(title_frames_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_EQ(console.count("INF", "Finished downloading: streamed"), 1);

    // The glyph pixels of the first frame, compared with every later one.
    std::vector<std::pair<uint32_t, uint32_t>> first_glyphs;
    for (int frame = 1; frame <= 10; ++frame) {
        SCOPED_TRACE(frame);
        const std::string name = "frame" + std::to_string(frame) + ".tga";
        ASSERT_GE(console.index_of("INF", "[Application] Screenshot " + name + " written"), 0) << output(run);
        shell_test::Screenshot shot;
        ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, name)));
        const shell_test::PixelRect title = title_rectangle(title_quads(shot.width, shot.height));
        std::vector<std::pair<uint32_t, uint32_t>> glyphs;
        for (uint32_t y = 0; y < shot.height; ++y)
            for (uint32_t x = 0; x < shot.width; ++x)
                if (title.contains(x + 0.5, y + 0.5, 0.0) && title_glyph_pixel(shot, x, y))
                    glyphs.emplace_back(x, y);
        if (frame == 1) {
            first_glyphs = glyphs;
            EXPECT_GT(glyphs.size(), 100u) << "the title is drawn in white";
        } else {
            EXPECT_EQ(glyphs.size(), first_glyphs.size());
            EXPECT_TRUE(glyphs == first_glyphs);
        }
    }
}

} // namespace
