// The script gui in a running game: a copy of the sample whose project
// database holds a "gui" entry that preloads a Targa texture and a ".fnt"
// font. The program lays out panels, reads the gui's answers and asserts each
// one, so the game ends with 0 only when every assert held.
#include "executable_fixture.h"
#include "font_page_file.h"
#include "game_console.h"
#include "targa_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const gui_game_program = R"lua(
local frames = 0

local function shape(o)
    return string.format("%g %g %g %g", o:world_shape())
end

-- The game has no pcall: a coroutine catches the error.
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

local function layout(ws)
    local p = ws:panel():panel{w = 100, h = 50}
    local kids = {}
    for _, align in ipairs{"left", "right", "center", "grow", "scale"} do
        kids[align] = p:panel{x = 10, width = 20, halign = align}
    end
    p:set_size(200, 50)
    assert(shape(kids.left) == "10 0 20 50", "left " .. shape(kids.left))
    assert(shape(kids.right) == "110 0 20 50", "right " .. shape(kids.right))
    assert(shape(kids.center) == "60 0 20 50", "center " .. shape(kids.center))
    assert(shape(kids.grow) == "10 0 120 50", "grow " .. shape(kids.grow))
    assert(shape(kids.scale) == "20 0 40 50", "scale " .. shape(kids.scale))

    local flat = ws:panel():panel{w = 0, h = 50}
    local right = flat:panel{halign = "right"}
    local scaled = flat:panel{halign = "scale"}
    flat:set_width(100)
    assert(right:x() == 100 and scaled:width() == 0, "a 0-wide panel resized to 100")

    local deep = kids.left:panel{x = 3, y = 4, w = 5, h = 6}
    p:move(7, 8)
    assert(shape(kids.left) == "17 8 20 50" and shape(deep) == "20 12 5 6", "a move: " .. shape(deep))

    local a, b = p:panel(), p:panel{layer = 2}
    p:set_layer(3)
    assert(a:world_layer() == 3 and b:world_layer() == 5 and a:layer() == 0 and b:layer() == 2, "set_layer")

    b:hide()
    p:hide()
    assert(not a:tree_visible() and not deep:tree_visible() and a:visible(), "hidden tree")
    p:show()
    assert(a:tree_visible() and deep:tree_visible() and not b:tree_visible(), "shown tree")

    a:set_halign{0, 1}
    assert(a:halign() == "grow", "grow")
    a:set_halign{0.5, 0, 0, 0}
    assert(a:halign() == "center", "center")
    a:set_halign{0.25, 0}
    local h = a:halign()
    assert(type(h) == "table" and h[1] == 0.25 and h[2] == 0 and h[3] == 0 and h[4] == 0, "factors")

    a:configure{w = 10, width = 20}
    assert(a:width() == 10, "w wins")

    a:set_world_shape(10, 20, 30, 40)
    for _, point in ipairs{{10, 20}, {40, 20}, {10, 60}, {40, 60}} do
        assert(a:inside(point[1], point[2]), "inside at an edge")
    end
    assert(a:outside(9.5, 30) and a:outside(40.5, 30), "outside")
end

function init()
    local gui = World:gui()
    local ws = gui:create_screen_workspace()
    layout(ws)

    local scaled = gui:create_scaled_screen_workspace(1280, 720, 0, 0, 1920)
    local top, bottom = scaled:local_to_world(Vector3(0, 0, 0)), scaled:local_to_world(Vector3(0, 720, 0))
    local pixels = (top.y - bottom.y) * gui:height() / 2
    assert(math.abs(pixels - 1080) < 0.01, "scaled height " .. pixels)

    local message = fails(function()
        ws:set_world(0, 10, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0))
    end)
    assert(message and message:find("Invalid width passed to set_world: 0", 1, true), tostring(message))

    gui:preload("menu")
    gui:preload("menu")
    gui:preload_font("sub\\korvel")
    gui:preload_font("sub/korvel")
    local w, h = gui:texture_size("menu_back")
    assert(w == 4 and h == 2, "texture size " .. w .. " " .. h)
    w, h = gui:texture_size(5)
    assert(w == 0 and h == 0, "a number")

    local camera = Sample:create_camera()
    local behind = OOBB(Vector3(0, -50, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1))
    local x, y, rw, rh = ws:screen_rect(camera, behind)
    assert(x == 0 and y == 0 and rw == 0 and rh == 0, "screen_rect behind")
    assert(#ws:screen_hull(camera, behind) == 0, "screen_hull behind")
end

function update() end

function render()
    frames = frames + 1
    if frames == 4 then
        print("[gui game] every assert held")
        Application:quit()
    end
end
)lua";

class GuiGame : public Executable {};

TEST_F(GuiGame, ScriptsLayOutPanelsAndReadTheGui) {
    kvl_test::FontPageDescription font;
    font.face = "korvel";
    font.size = 16;
    font.line_height = 20;
    font.base = 16;
    font.page_width = 64;
    font.page_height = 32;
    font.page_file = "korvel_0.tga";
    font.glyphs = {{'H', 2, 2, 12, 16, 1, 2, 15}};
    std::filesystem::create_directories(game / "data/fonts/sub");
    std::filesystem::create_directories(game / "db/gui");
    std::filesystem::create_directories(game / "db/textures");
    write_game_file("data/fonts/sub/korvel.fnt", kvl_test::font_page_fnt(font));
    write_game_file("db/textures/korvel_0.tga", kvl_test::font_page_targa(font));
    std::string back = kvl_test::targa_header_32(4, 2);
    for (int i = 0; i < 8; ++i)
        back += std::string{char(40), char(80), char(120), char(255)};
    write_game_file("db/textures/menu_back.tga", back);
    write_game_file("db/gui/menu.xml", R"(<gui><preload texture="menu_back" font="sub\korvel"/><panel name="top"/></gui>)");
    write_game_file("db/index.xml",
                    std::string("<database>\n") +
                        "    <entry type=\"gui\" name=\"menu\" extension=\"xml\" path=\"gui/menu.xml\"/>\n"
                        "    <entry type=\"texture\" name=\"menu_back\" extension=\"tga\" path=\"textures/menu_back.tga\">"
                        "<metadata key=\"width\" value=\"4\"/><metadata key=\"height\" value=\"2\"/>"
                        "<metadata key=\"content_type\" value=\"COLORMAP\"/></entry>\n"
                        "    <entry type=\"texture\" name=\"sub/korvel\" extension=\"tga\" path=\"textures/korvel_0.tga\"/>\n"
                        "    <entry type=\"texture\" name=\"korvel\" extension=\"tga\" path=\"textures/korvel_0.tga\"/>\n" +
                        shell_test::sound_config_index_entry + "</database>\n");
    write_main(gui_game_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[gui game] every assert held"), 0) << output(run);
    // Nothing about the gui, its texture or its font goes wrong.
    for (const auto& line : console.lines()) {
        if (line.channel != "ERR")
            continue;
        for (const char* word : {"Gui", "ont", "menu", "korvel"})
            EXPECT_EQ(line.text.find(word), std::string::npos) << line.text;
    }
}

} // namespace
