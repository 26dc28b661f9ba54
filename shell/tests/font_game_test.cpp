// The default font drawn by the running game: a program writes "Hi" to a
// debug output every frame and takes a screenshot in its third frame. With a
// "korvel" font in the game's fonts folder (its page the project database's
// texture "korvel") the glyphs' pixels lie at the laid-out quads and nowhere
// else; without one nothing is drawn and nothing fails.
#include "executable_fixture.h"
#include "font_page_file.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const font_game_program = R"lua(
local frames = 0
function init() end
function update() end
function render()
    Application:stats("fps", "Hi")
    frames = frames + 1
    if frames == 3 then
        Application:screenshot("hi.tga")
    elseif frames == 8 then
        Application:quit()
    end
end
)lua";

// Two glyphs far apart on the page, wide enough to cover several pixels.
kvl_test::FontPageDescription font_game_korvel() {
    kvl_test::FontPageDescription font;
    font.face = "korvel";
    font.size = 16;
    font.line_height = 20;
    font.base = 16;
    font.page_width = 64;
    font.page_height = 32;
    font.page_file = "korvel_0.tga";
    font.glyphs = {{'H', 2, 2, 12, 16, 1, 2, 15}, {'i', 30, 4, 5, 14, 2, 3, 8}};
    return font;
}

class FontGame : public Executable {
protected:
    void write_korvel(const kvl_test::FontPageDescription& font) {
        std::filesystem::create_directories(game / "data/fonts");
        std::filesystem::create_directories(game / "db/fonts");
        write_game_file("data/fonts/korvel.fnt", kvl_test::font_page_fnt(font));
        write_game_file("db/fonts/korvel_0.tga", kvl_test::font_page_targa(font));
        write_game_file("db/index.xml", std::string("<database>\n    <entry type=\"texture\" name=\"korvel\" extension=\"tga\" "
                                        "path=\"fonts/korvel_0.tga\"/>\n") +
                                        shell_test::sound_config_index_entry + "</database>\n");
    }
    // Runs the program to its end; the screenshot read back.
    void run_font_game(shell_test::Screenshot& shot) {
        write_main(font_game_program);
        const GameProcess run = start(game_arguments(), "game");
        GameConsole console;
        connect(console);
        console.read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
        ASSERT_GE(console.index_of("INF", "[Application] Screenshot hi.tga written"), 0) << output(run);
        // Nothing about fonts or the font's page goes wrong.
        for (const auto& line : console.lines()) {
            if (line.channel != "ERR")
                continue;
            std::string lower = line.text;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            for (const char* word : {"font", "glyph", "korvel"})
                EXPECT_EQ(lower.find(word), std::string::npos) << line.text;
        }
        ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "hi.tga")));
    }
};

TEST_F(FontGame, HiIsDrawnAtItsLaidOutQuadsAndNowhereElse) {
    const kvl_test::FontPageDescription font = font_game_korvel();
    write_korvel(font);
    shell_test::Screenshot shot;
    run_font_game(shot);
    if (HasFatalFailure())
        return;

    // A debug output's text: 0.04 per em and per line, from the top left.
    const std::vector<shell_test::PixelRect> quads =
        shell_test::debug_output_quads(font, "Hi", 0.04, -1.0, -1.0, shot.width, shot.height);
    ASSERT_EQ(quads.size(), 2u);
    // Pixel centres a pixel inside a quad are white; a pixel and a half
    // outside every quad is the cleared background of the corner.
    int inside = 0, glyph_outside = 0;
    for (uint32_t y = 0; y < shot.height; ++y) {
        for (uint32_t x = 0; x < shot.width; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            bool near = false;
            for (const shell_test::PixelRect& q : quads) {
                if (q.contains(cx, cy, -1.0)) {
                    ++inside;
                    for (int c = 0; c < 3; ++c)
                        EXPECT_GE(shot.channel(x, y, c), 250) << x << "," << y << " channel " << c;
                }
                near = near || q.contains(cx, cy, 1.5);
            }
            if (!near && !shot.same_colour(x, y, shot.width - 1, shot.height - 1, 2))
                ++glyph_outside;
        }
    }
    EXPECT_GT(inside, 20) << "the quads cover whole pixels";
    EXPECT_EQ(glyph_outside, 0) << "pixels drawn outside the glyphs' quads";
}

TEST_F(FontGame, WithoutADefaultFontNothingIsDrawnAndNothingFails) {
    std::filesystem::remove_all(game / "data/fonts");
    shell_test::Screenshot shot;
    run_font_game(shot);
    if (HasFatalFailure())
        return;
    int differing = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x)
            differing += shot.same_colour(x, y, 0, 0, 0) ? 0 : 1;
    EXPECT_EQ(differing, 0);
}

} // namespace
