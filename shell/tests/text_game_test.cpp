// Gui text in the running game: a copy of the sample with a "korvel" font of
// solid glyph rectangles and a strings file. The program asserts what scripts
// read of texts and of the localizer, then draws "Hi" on a screen workspace
// with H in a range colour and i selected; the screenshot shows each glyph's
// colour at its quad, worked out from the font's metrics.
#include "font_page_file.h"
#include "game_console.h"
#include "gui_drawing_game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace text_game_test {

using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const text_game_program = R"lua(
local sample_scene = require("sample_scene")
local frames = 0

local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

local function near(a, b)
    return math.abs(a - b) < 0.001
end

local function localizer()
    assert(tostring(Localizer.type_id):lower():match("0x0*1d846e00$"), "type id " .. tostring(Localizer.type_id))
    assert(Localizer:load("data/strings/first.xml", "menu"), "first")
    assert(Localizer:load("data/strings/again.xml", "menu"), "again")
    local ids = Localizer:ids("menu")
    assert(#ids == 2 and ids[1] == "a" and ids[2] == "b", "ids " .. table.concat(ids, ","))
    assert(Localizer:lookup("b") == "bee again", Localizer:lookup("b"))
end

local function defaults(p)
    local t = p:text()
    local s, e = t:selection()
    local c = t:selection_color()
    assert(t:text() == "" and t:font() == "" and t:font_scale() == 1, "empty, no font, scale 1")
    assert(t:word_wrap() and not t:wrap() and t:align() == "left" and t:vertical() == "top", "flags")
    assert(s == 0 and e == 0, "selection")
    assert(c.r == 1 and c.g == 1 and c.b == 0 and c.a == 1, "yellow")
    assert(t:raw_font_size() == 0 and t:font_size() == 0 and t:line_height() == 0, "no font, no sizes")
    t:set_font_size(24)
    assert(t:font_scale() == 1, "without a font scale 1")
    t:set_font("korvel")
    t:set_font_size(24)
    assert(t:font_scale() == 2 and t:font_size() == 24 and t:raw_font_size() == 12, "size 12 font")
    assert(t:line_height() == 40, "line height 20 x 2")
    t:set_align("Center")
    assert(t:align() == "left", "case matters")
    t:set_align("justified")
    assert(t:align() == "justified", "justified")
    t:set_vertical("bottom")
    assert(t:vertical() == "bottom", "bottom")
    t:set_rotation(45)
    assert(near(t:rotation(), 45), "rotation " .. t:rotation())
    assert(fails(function() t:set_text({}) end), "a table is no text")
    assert(fails(function() t:set_selection_color(5) end), "a number is no colour")
    p:remove(t)

    local configured = p:text()
    configured:configure{text = "a", text_id = "b"}
    assert(configured:text() == "bee again", "text_id wins: " .. configured:text())
    configured:configure{font_size = 20}
    assert(configured:font_scale() == 1, "no font: scale 1")
    configured:configure{font = "korvel", font_size = 36}
    assert(configured:font_scale() == 3, "that font's scale")
    p:remove(configured)
end

local function layout(p)
    local t = p:text{x = 0, y = 0, w = 200, h = 100, font = "korvel", text = "Hi"}
    local x, y, w, h = t:text_rect()
    assert(x == 0 and y == 0 and w == 23 and h == 20, "Hi: 15 + 8 wide: " .. w)
    t:set_range_color(5, 5, Color(1, 0, 0))
    t:clear_range_color(7, 3)
    t:set_monospace(true)
    x, y, w, h = t:text_rect()
    assert(w == 23 and t:monospace(), "the flag alone keeps the layout")
    t:set_kern(0)
    x, y, w, h = t:text_rect()
    assert(w == 24, "monospace: two advances of 12, got " .. w)
    t:set_text("H i")
    t:set_selection(0, 10)
    assert(t:selected_text() == "H i", "clamped: " .. t:selected_text())
    local s, e = t:selection()
    assert(s == 0 and e == 3, "clamped values kept")
    t:set_selection(1, 2)
    t:replace_text("ii")
    assert(t:text() == "Hiii" and t:number_of_lines() == 1, t:text())
    local breaks = t:line_breaks()
    assert(#breaks == 1 and breaks[1] == 0, "one line")
    p:remove(t)
end

local function scene(p)
    p:rect{x = 0, y = 0, w = 400, h = 200, color = Color(0, 0, 0.5), render_template = "GuiColour"}
    local t = p:text{x = 20, y = 30, w = 200, h = 50, layer = 1, font = "korvel", text = "Hi",
                     render_template = "GuiTextured"}
    t:set_range_color(0, 1, Color(1, 0, 0))
    -- The same bytes keep the ranges.
    t:set_text("Hi")
    t:set_selection(1, 2)
    -- The range "H", the selected "i", and a plain white copy below.
    p:text{x = 20, y = 80, w = 200, h = 50, layer = 1, font = "korvel", text = "Hi", render_template = "GuiTextured"}
end

function init()
    sample_scene.load()
    local gui = Sample:gui()
    local ws = gui:create_screen_workspace()
    local p = ws:panel()
    localizer()
    defaults(p)
    layout(p)
    scene(p)
    print("[text game] every assert held")
end

function update() end

function render()
    Application:render("Sample", sample_scene.viewport)
    frames = frames + 1
    if frames == 20 then
        Application:screenshot("text.tga")
    elseif frames == 26 then
        Application:quit()
    end
end
)lua";

// Size 12, line height 20; H and i solid on their page, 15 and 8 apart.
kvl_test::FontPageDescription text_game_korvel() {
    kvl_test::FontPageDescription font;
    font.face = "korvel";
    font.size = 12;
    font.line_height = 20;
    font.base = 16;
    font.page_width = 64;
    font.page_height = 32;
    font.page_file = "korvel_0.tga";
    font.glyphs = {{'H', 2, 2, 12, 16, 1, 2, 15}, {'i', 30, 4, 5, 14, 2, 3, 8}, {' ', 50, 0, 1, 1, 0, 0, 6}};
    return font;
}

class TextGame : public shell_test::GuiDrawingGame {};

TEST_F(TextGame, ScriptsReadTextsAndTheScreenShowsTheirGlyphs) {
    const kvl_test::FontPageDescription font = text_game_korvel();
    std::filesystem::create_directories(game / "data/fonts");
    std::filesystem::create_directories(game / "data/strings");
    std::filesystem::create_directories(game / "db/fonts");
    write_game_file("data/fonts/korvel.fnt", kvl_test::font_page_fnt(font));
    write_game_file("db/fonts/korvel_0.tga", kvl_test::font_page_targa(font));
    write_game_file("data/strings/first.xml",
                    R"(<strings><string id="a" value="ay"/><string id="b" value="bee"/></strings>)");
    write_game_file("data/strings/again.xml", R"(<strings><string id="b" value="bee again"/></strings>)");
    ASSERT_NO_FATAL_FAILURE(add_gui_render_templates());
    write_main(text_game_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[text game] every assert held"), 0) << output(run);
    // No font was preloaded: the first "set_font" of the name says so.
    EXPECT_GE(console.index_of("ERR", "[Gui] Font korvel was not preloaded."), 0) << output(run);

    kvl_test::ScreenshotPixels shot;
    ASSERT_NO_FATAL_FAILURE(read_screenshot("text.tga", shot));
    ASSERT_GE(shot.width, 400);
    ASSERT_GE(shot.height, 200);

    // H's quad: pen 20 + 1, top 30 + 2, 12 x 16; i's: pen 35 + 2, top 30 + 3, 5 x 14.
    shell_test::expect_pixels(shot,
                              {
                                  {22, 33, {255, 0, 0}, "H top left"},
                                  {31, 46, {255, 0, 0}, "H bottom right"},
                                  {38, 34, {255, 255, 0}, "i selected"},
                                  {40, 45, {255, 255, 0}, "i bottom right"},
                                  {22, 83, {255, 255, 255}, "plain H"},
                                  {38, 84, {255, 255, 255}, "plain i"},
                                  {35, 40, {0, 0, 127}, "between H and i"},
                                  {60, 40, {0, 0, 127}, "after the text"},
                                  {20, 31, {0, 0, 127}, "left of H's quad"},
                              },
                              3);
}

} // namespace text_game_test
