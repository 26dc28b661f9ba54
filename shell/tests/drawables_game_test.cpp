// Drawable gui objects in the sample scene's gui: a copy of the sample with a
// preloaded 256 x 128 Targa of four coloured quarters, an unpreloaded 2 x 2
// one and a material configuration whose material reads the first. The
// program asserts what scripts can read of rectangles, bitmaps,
// multi-bitmaps, gradients, polylines and polygons, draws them on a screen
// workspace and takes a screenshot, whose pixels the test compares with the
// colours it works out from the blend factors, the gradient and the polygon,
// with the sheet's texels in the bitmaps, and with the sample's scene lit
// beside the gui as it is in a game without one.
#include "game_console.h"
#include "gui_drawing_game.h"
#include "scene_pixels.h"
#include "targa_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace drawables_game_test {

using shell_test::GameConsole;
using shell_test::GameProcess;

const std::string drawables_game_program = std::string("local sample_scene = require(\"sample_scene\")\n") +
                                           shell_test::scene_pixels::scene_lit_lines + R"lua(
local frames = 0

-- The game has no pcall: a coroutine catches the error.
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

local function near(a, b)
    return math.abs(a - b) < 0.01
end

local function properties(p)
    local r = p:rect()
    local c = r:color()
    assert(r:x() == 0 and r:y() == 0 and r:width() == p:width() and r:height() == p:height(), "covers its parent")
    assert(c.r == 1 and c.g == 1 and c.b == 1 and c.a == 1, "opaque white")
    assert(r:rotation() == 0 and r:render_template() == "VertexColor", "defaults")
    r:set_rotation(90)
    assert(near(r:rotation(), 90), "set_rotation " .. r:rotation())
    r:rotate(400)
    r:rotate(400)
    assert(near(r:rotation(), 890), "unwrapped " .. r:rotation())
    r:configure{rotation = "90"}
    assert(near(r:rotation(), 890), "a text is no configure rotation")
    r:set_render_template("NoSuchTemplate")
    assert(r:render_template() == "NoSuchTemplate", "kept unresolved")

    local named = p:rect{name = "frame"}
    assert(tostring(named):find('^%[Rect "frame" .+%]$'), tostring(named))
    p:remove(named)
    assert(tostring(named) == "[Rect NULL]", tostring(named))
    assert(fails(function() named:set_color(Color(1, 1, 1)) end), "a dead rect raises")
    assert(fails(function() r:set_color(5) end):find("is not a Color"), "a number is no colour")
    p:remove(r)
end

local function bitmaps(p)
    local b = p:bitmap{x = 5, y = 6}
    assert(b:texture_width() == 0 and b:texture_name() == "", "a new bitmap")
    b:configure{texture = "sheet"}
    assert(b:width() == 256 and b:height() == 128 and b:x() == 5 and b:y() == 6, "the texture's size")
    assert(b:texture_name() == "sheet" and b:texture_height() == 128, "texture name and height")
    b:configure{texture = "sheet", width = 64}
    assert(b:width() == 64 and b:height() == 128, "width wins")
    b:configure{texture = "sheet", texture_rect = {64, 0, 64, 64}}
    assert(b:width() == 64 and b:height() == 64, "the rectangle's size")
    p:remove(b)

    local m = p:multi_bitmap{channels = 1}
    m:set_texture_rect(2, 0, 0, 0.5, 0.5)
    assert(m:texture_width("diffuse") == 0 and m:texture_width("diffuse_texture") == 0, "no material")
    m:set_material_configuration("gui_materials")
    m:set_material("stone")
    assert(m:texture_width("diffuse") == 0, "no channel name")
    assert(m:texture_width("diffuse_texture") == 256 and m:texture_height("diffuse_texture") == 128, "material")
    assert(m:texture_width("opacity_texture") == 0, "a channel without texture")
    m:set_material("nothing")
    assert(m:texture_width("diffuse_texture") == 256, "a missing material keeps the last")
    p:remove(m)
end

local function shapes(p)
    local flat = p:polygon{width = 0}
    local v = Vector3(1, 1, 0)
    local message = fails(function() flat:add_convex{v, v, v} end)
    assert(message and message:find("no size", 1, true), tostring(message))
    local g = p:gradient()
    message = fails(function() g:set_gradient_points{0.5, 7} end)
    assert(message and message:find("entry 2 is not a Color", 1, true), tostring(message))
    assert(g:orientation() == "horizontal", "horizontal")
    g:set_orientation("Vertical")
    assert(g:orientation() == "horizontal", "case matters")
    local l = p:polyline{points = {Vector3(0, 0, 0), Vector3(10, 10, 0)}, line_width = 3, closed = true}
    assert(l:line_width() == 3 and l:closed(), "polyline")
    p:remove(flat)
    p:remove(g)
    p:remove(l)
end

-- What the screenshot shows, in pixels of a screen workspace, through the
-- test's two templates that hand the objects' blend factors to the device.
local function scene(p)
    local plain, textured = "GuiColour", "GuiTextured"
    p:rect{x = 0, y = 0, w = 600, h = 400, color = Color(0.4, 0.2, 0.6), render_template = plain}
    -- On layers of their own: the merger keys blending, not its factors.
    p:rect{x = 10, y = 10, w = 40, h = 40, layer = 1, color = Color(0.2, 0.4, 0.2), blend_mode = "add",
           render_template = plain}
    local mul = p:rect{x = 60, y = 10, w = 40, h = 40, layer = 2, color = Color(0.2, 0.4, 0.2), render_template = plain}
    mul:set_blend_mode("mul")
    mul:set_blend_mode("Add")
    p:gradient{x = 110, y = 10, w = 100, h = 40, layer = 1, render_template = plain,
               gradient_points = {0, Color(1, 0, 0), 1, Color(0, 0, 1), 2}}
    p:bitmap{x = 220, y = 10, layer = 1, texture = "sheet", render_template = textured}
    p:bitmap{x = 10, y = 150, layer = 1, texture = "sheet", texture_rect = {128, 0, 128, 64},
             render_template = textured}
    local whole = p:bitmap{x = 150, y = 150, layer = 1, texture = "sheet", render_template = textured}
    whole:set_image("sheet", 0, 0, 32)
    local other = p:bitmap{x = 420, y = 150, w = 32, h = 32, layer = 1, render_template = textured}
    other:set_image("other")
    other:set_image("other")
    assert(other:texture_name() == "other", "an unpreloaded texture")
    local q = p:polygon{x = 10, y = 250, w = 100, h = 50, layer = 1, color = Color(1, 1, 0), render_template = plain}
    -- Wound as the quads are: the pass culls the other side.
    q:add_convex{Vector3(0, 0, 0), Vector3(0, 25, 0), Vector3(50, 25, 0), Vector3(50, 0, 0)}
    q:set_size(200, 100)
end

function init()
    sample_scene.load()
    local gui = Sample:gui()
    gui:preload("menu")
    local ws = gui:create_screen_workspace()
    local p = ws:panel()
    properties(p)
    bitmaps(p)
    shapes(p)
    scene(p)
    print("[drawables game] every assert held")
end

function update() end

function render()
    Application:render("Sample", sample_scene.viewport)
    frames = frames + 1
    -- Late enough for the textures to have streamed in.
    if frames == 30 then
        Application:screenshot("drawables.tga")
        print_lit_lines()
    elseif frames == 36 then
        Application:quit()
    end
end
)lua";

// A 256 x 128 texture of four quarters: red, green above; blue, yellow below.
std::string drawables_sheet() {
    std::string bytes = kvl_test::targa_header_32(256, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool right = x >= 128, low = y >= 64;
            const bool red = right == low, green = right, blue = low && !right;
            bytes += std::string{char(blue ? 255 : 0), char(green ? 255 : 0), char(red ? 255 : 0), char(255)};
        }
    return bytes;
}

class DrawablesGame : public shell_test::GuiDrawingGame {};

TEST_F(DrawablesGame, ScriptsReadTheirDrawablesAndTheScreenShowsThem) {
    draw_at_shipped_size();
    std::filesystem::create_directories(game / "db/gui");
    std::filesystem::create_directories(game / "db/textures");
    write_game_file("db/textures/sheet.tga", drawables_sheet());
    std::string other = kvl_test::targa_header_32(2, 2);
    for (int i = 0; i < 4; ++i)
        other += std::string{char(255), char(255), char(0), char(255)};
    write_game_file("db/textures/other.tga", other);
    write_game_file("db/gui/menu.xml",
                    R"(<gui><preload texture="sheet"/><preload material_configuration="gui_materials" material="stone"/></gui>)");
    write_game_file("db/gui_materials.xml", R"(<materials><material name="stone" render_template="VertexColorTextured">)"
                                            R"(<diffuse_texture file="sheet"/></material></materials>)");
    ASSERT_NO_FATAL_FAILURE(add_index_entries(
        "    <entry type=\"gui\" name=\"menu\" extension=\"xml\" path=\"gui/menu.xml\"/>\n"
        "    <entry type=\"material_config\" name=\"gui_materials\" extension=\"xml\" "
        "path=\"gui_materials.xml\"/>\n"
        "    <entry type=\"texture\" name=\"sheet\" extension=\"tga\" path=\"textures/sheet.tga\">"
        "<metadata key=\"width\" value=\"256\"/><metadata key=\"height\" value=\"128\"/>"
        "<metadata key=\"content_type\" value=\"COLORMAP\"/></entry>\n"
        "    <entry type=\"texture\" name=\"other\" extension=\"tga\" path=\"textures/other.tga\"/>\n"));
    ASSERT_NO_FATAL_FAILURE(add_gui_render_templates());
    write_main(drawables_game_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[drawables game] every assert held"), 0) << output(run);
    // The first call warns and fetches; the store then holds the texture.
    int warnings = 0;
    for (const auto& line : console.lines())
        warnings += line.channel == "WRN" && line.text == "[Gui] Texture other was not preloaded." ? 1 : 0;
    EXPECT_EQ(warnings, 1) << output(run);
    // The one material the gui did not preload is reported; nothing else of the gui.
    for (const auto& line : console.lines())
        EXPECT_TRUE(line.channel != "ERR" || line.text.find("Gui") == std::string::npos ||
                    line.text == "[Gui] Material gui_materials/nothing was not preloaded.")
            << line.text;
    EXPECT_GE(console.index_of("ERR", "[Gui] Material gui_materials/nothing was not preloaded."), 0);

    kvl_test::ScreenshotPixels shot;
    ASSERT_NO_FATAL_FAILURE(read_screenshot("drawables.tga", shot));
    ASSERT_GE(shot.width, 600);
    ASSERT_GE(shot.height, 400);

    // The vertex colours as bytes: the background 0.4, 0.2, 0.6 and the
    // blended rectangles' 0.2, 0.4, 0.2, opaque.
    const double back[3] = {102, 51, 153}, source[3] = {51, 102, 51};
    double added[3], multiplied[3];
    for (int c = 0; c < 3; ++c) {
        added[c] = source[c] + back[c];            // source alpha, one
        multiplied[c] = source[c] * back[c] / 255; // destination colour, zero
    }
    EXPECT_TRUE(shot.near(5, 5, back));
    EXPECT_TRUE(shot.near(30, 30, added)) << shot.channel(30, 30, 0) << " " << shot.channel(30, 30, 1);
    EXPECT_TRUE(shot.near(80, 30, multiplied)) << shot.channel(80, 30, 0) << " " << shot.channel(80, 30, 1);
    // The gradient runs from red to blue across its 100 pixels.
    for (int column : {5, 25, 50, 75, 95}) {
        const double f = (column + 0.5) / 100.0;
        const double expected[3] = {255 * (1 - f), 0, 255 * f};
        EXPECT_TRUE(shot.near(110 + column, 30, expected))
            << column << ": " << shot.channel(110 + column, 30, 0) << " " << shot.channel(110 + column, 30, 2);
    }
    // The polygon stretched with its object: its first quarter, and not the others.
    const int yellow[3] = {255, 255, 0};
    EXPECT_TRUE(shot.near(60, 275, yellow)) << shot.channel(60, 275, 0) << " " << shot.channel(60, 275, 2);
    EXPECT_TRUE(shot.near(160, 325, back)) << "the polygon's other quarters";

    // The bitmaps show the sheet's texels through a white vertex colour: the
    // whole sheet at (220, 10) and at (150, 150), its green quarter stretched
    // at (10, 150), and the unpreloaded 2 x 2 cyan one at (420, 150).
    shell_test::expect_pixels(shot,
                              {
                                  {284, 42, {255, 0, 0}, "sheet top left"},
                                  {412, 42, {0, 255, 0}, "sheet top right"},
                                  {284, 106, {0, 0, 255}, "sheet bottom left"},
                                  {412, 106, {255, 255, 0}, "sheet bottom right"},
                                  {214, 182, {255, 0, 0}, "whole top left"},
                                  {342, 246, {255, 255, 0}, "whole bottom right"},
                                  {74, 182, {0, 255, 0}, "green quarter"},
                                  {436, 166, {0, 255, 255}, "unpreloaded"},
                              },
                              2);

    // Beside the gui, the scene is lit as the sample draws it without one:
    // the clear colour in the corners away from the gui, and the ground and
    // the cube in their lit colours. The cube's centre lies under the gui; its
    // front face is flat, so the face just below the gui shows the same colour.
    double clear[3];
    ASSERT_TRUE(shell_test::scene_pixels::scene_line(console, "clear", 3, clear)) << output(run);
    EXPECT_TRUE(shot.near(shot.width - 1, 0, clear));
    EXPECT_TRUE(shot.near(shot.width - 1, shot.height - 1, clear));
    for (const char* name : {"ground", "cube"}) {
        double values[5];
        ASSERT_TRUE(shell_test::scene_pixels::scene_line(console, name, 5, values)) << name << output(run);
        const int x = int(std::lround((values[0] + 1.0) * 0.5 * shot.width));
        int y = int(std::lround((values[1] + 1.0) * 0.5 * shot.height));
        if (x < 600 && y < 400)
            y = 410;
        const double lit[3] = {values[2], values[3], values[4]};
        EXPECT_TRUE(shot.near(x, y, lit))
            << name << ": " << shot.channel(x, y, 0) << " " << shot.channel(x, y, 1) << " " << shot.channel(x, y, 2);
    }
}

} // namespace drawables_game_test
