// The unit highlighter in the running game on llvmpipe: three crates of a
// unit type whose material configuration holds a red and a blue highlight
// material. The program checks the script refusals, takes a picture before
// any highlight, highlights all three (the blue configuration given to the
// first crate afterwards is ignored), removes the middle one and one never
// highlighted, deletes the right one through the World (a dead unit to the
// highlighter then), adds the middle one again under an empty name filter (a
// crate has no level-of-detail object: nothing shows), taking a picture after
// each step, and quits; status 0 only when every assert held. It runs with
// and without the render thread.
#include "executable_fixture.h"
#include "game_console.h"
#include "highlighter_game.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

namespace {
namespace unit_highlighter_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
using highlighter_game::count_thirds;
using highlighter_game::highlight_scene;
using highlighter_game::expect_in_thirds;
using highlighter_game::Thirds;

const char* const HIGHLIGHT_GAME = R"lua(
local frames, view, crates, H = 0, nil, {}, nil

local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

function init()
    view = load_highlight_scene()
    for i = 1, 3 do crates[i] = World:spawn_unit("hl_crate", Vector3((i - 2) * 250, 0, 100), Rotation()) end

    H = World:unit_manager():unit_highlighter()
    assert(H ~= nil and H.type_name == "UnitHighlighter", "the unit manager's highlighter")
    H:add_config("red", "hl_red", "hl_red")
    H:add_config("blue", "hl_blue", "hl_blue")
    H:set_name_filter("*")
    local unknown = fails(function() H:add_unit(crates[1], "nope") end)
    assert(unknown and unknown:find("[UnitHighlighter] Could not find config named: nope", 1, true),
           "unknown configuration: " .. tostring(unknown))
    local missing = fails(function() H:add_unit(nil, "red") end)
    assert(missing and missing:find("UnitHighlighter:add_unit", 1, true), "nil unit: " .. tostring(missing))
    missing = fails(function() H:remove_unit(nil) end)
    assert(missing and missing:find("UnitHighlighter:remove_unit", 1, true), "nil unit: " .. tostring(missing))
end

function update()
    frames = frames + 1
    if frames == 21 then
        H:add_unit(crates[1], "red")
        H:add_unit(crates[1], "blue")
        H:add_unit(crates[2], "red")
        H:add_unit(crates[3], "red")
    elseif frames == 31 then
        H:remove_unit(crates[2])
        local never = World:spawn_unit("hl_crate", Vector3(0, 3000, 100), Rotation())
        H:remove_unit(never)
        World:delete_unit(never)
    elseif frames == 41 then
        World:delete_unit(crates[3])
        local dead = fails(function() H:remove_unit(crates[3]) end)
        assert(dead and dead:find("UnitHighlighter:remove_unit", 1, true), "dead unit: " .. tostring(dead))
    elseif frames == 51 then
        H:set_name_filter()
        H:add_unit(crates[2], "red")
    end
end

local shots = {[20] = "hl_none.tga", [30] = "hl_three.tga", [40] = "hl_two.tga", [50] = "hl_one.tga",
               [60] = "hl_filtered.tga"}
function render() render_highlight_shots(view, frames, shots, 62, "[highlighter] all held") end
)lua";

// One crate of the type CRATE in the middle of the same view, highlighted red
// by a material of a render template of the game's own when HIGHLIGHT holds;
// the picture SHOT after 20 frames.
const char* const ONE_CRATE_GAME = R"lua(
local frames, view = 0, nil

function init()
    view = load_highlight_scene()
    local crate = World:spawn_unit(CRATE, Vector3(0, 0, 100), Rotation())
    if HIGHLIGHT then
        local H = World:unit_manager():unit_highlighter()
        H:add_config("own", "hl_own", "hl_own")
        H:set_name_filter("*")
        H:add_unit(crate, "own")
    end
end

function update() frames = frames + 1 end

function render() render_highlight_shots(view, frames, {[20] = SHOT}, 22, "[highlighter] one crate drawn") end
)lua";

// Pure red and blue highlights under the sample's light; the crate's own
// material is dark.
const char* const MATERIALS = R"(<materials>
    <material name="hl_red" render_template="VertexColor" diffuse_color="255 0 0"/>
    <material name="hl_blue" render_template="VertexColor" diffuse_color="0 0 255"/>
    <material name="hl_own" render_template="VertexColorHighlight" diffuse_color="255 0 0"/>
</materials>)";

// The sample game with the unit type "hl_crate" (the sample's crate under the
// material configuration "hl_config" with the highlight materials) and the
// unit type "ref_crate" (the crate under "ref_config", whose material "red" is
// the red highlight's: a plain model drawn as the highlight draws).
class CrateGame : public Executable {
protected:
    void write_crate_game() {
        std::string index = read_file(game / "db/index.xml");
        index.insert(index.rfind("</database>"),
                     "    <entry type=\"material_config\" name=\"hl_config\" extension=\"xml\" path=\"materials/hl.xml\"/>\n"
                     "    <entry type=\"material_config\" name=\"ref_config\" extension=\"xml\" path=\"materials/ref.xml\"/>\n");
        write_game_file("db/index.xml", index);
        std::filesystem::create_directories(game / "db/materials");
        write_game_file("db/materials/hl.xml", MATERIALS);
        // "VertexColorHighlight": a template of the game's own, lit as
        // "VertexColor". Its shader draws in the crate's layer, which sorts
        // by template name first: the name orders it after the crate's
        // "VertexColor" (one sorting before it is drawn first and covered).
        std::string templates = read_file(game / "data/shaders/default_render_templates.xml");
        templates.insert(templates.find("</render_templates>"), R"(    <render_template name="VertexColorHighlight">
            <technique name="default"><method name="LitDiffuse"/></technique>
        </render_template>
)");
        write_game_file("data/shaders/default_render_templates.xml", templates);
        write_game_file("db/materials/ref.xml", R"(<materials>
    <material name="red" render_template="VertexColor" diffuse_color="255 0 0"/>
</materials>)");
        for (const char* type : {"hl", "ref"}) {
            const std::string name = std::string(type) + "_crate";
            write_game_file("data/units/" + name + ".xml", "<unit slot=\"2\" object=\"" + name + ".xml\"/>");
            write_game_file("data/objects/" + name + ".xml", std::string(R"(<dynamic_object>
    <korvel file="data/objects/crate.korvel" orientation_object="crate" materials=")") + type + R"(_config"/>
    <object name="crate"/>
</dynamic_object>)");
        }
    }
};

// The same game drawn on the render thread holds the same pictures. There the
// render thread draws a frame while the next one's update runs: a unit taken
// out of the highlighter, or deleted through the World, the frame after a
// picture still shows in it (a removal that did not wait for that thread lost
// it from the picture now and then, and freed what that thread was drawing).
class HighlighterGame : public CrateGame, public ::testing::WithParamInterface<bool> {};

TEST_P(HighlighterGame, TheUnitHighlightersScriptMethodsHoldInTheRunningGame) {
    set_threaded(GetParam());
    write_crate_game();
    write_main(std::string(highlight_scene) + HIGHLIGHT_GAME);

    const GameProcess run = start(game_arguments(), "highlighter");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[highlighter] all held"), 0) << console.transcript();
    EXPECT_EQ(console.index_of("INF", "[ThreadManager] Creating thread kvlRenderer") >= 0, GetParam());

    // The crates stand left, middle and right: red where highlighted, never
    // blue (the first configuration holds).
    struct Expected {
        const char* file;
        std::array<bool, 3> red;
    };
    const Expected pictures[] = {
        {"hl_none.tga", {false, false, false}},
        {"hl_three.tga", {true, true, true}},
        {"hl_two.tga", {true, false, true}},
        {"hl_one.tga", {true, false, false}},
        {"hl_filtered.tga", {true, false, false}},
    };
    for (const Expected& each : pictures) {
        SCOPED_TRACE(each.file);
        const auto path = shell_test::find_screenshot(root, each.file);
        shell_test::Screenshot shot;
        ASSERT_TRUE(shot.read(path)) << output(run);
        const Thirds thirds = count_thirds(shot);
        const size_t plenty = size_t{shot.width} * shot.height / 200;
        expect_in_thirds(thirds.red, each.red, plenty, "red");
        expect_in_thirds(thirds.blue, {false, false, false}, plenty, "blue");
        std::filesystem::rename(path, root / (std::string("seen_") + each.file));
    }
}

INSTANTIATE_TEST_SUITE_P(RenderThread, HighlighterGame, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "Unthreaded"; });

// A highlighted crate looks as a crate whose own material is the highlight's:
// the highlight covers the model where the model is drawn. The reference is
// that plain crate, drawn by the same executable without any highlighter. The
// highlight's template is one of the game's own, drawn as the reference's.
TEST_F(CrateGame, AHighlightedCrateMatchesAPlainCrateWithTheHighlightsMaterial) {
    write_crate_game();
    struct Run {
        const char* prelude;
        const char* shot;
    };
    const Run runs[] = {
        {"CRATE, HIGHLIGHT, SHOT = \"hl_crate\", true, \"hl_highlighted.tga\"\n", "hl_highlighted.tga"},
        {"CRATE, HIGHLIGHT, SHOT = \"ref_crate\", false, \"hl_reference.tga\"\n", "hl_reference.tga"},
    };
    shell_test::Screenshot shots[2];
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(runs[i].shot);
        write_main(std::string(runs[i].prelude) + highlight_scene + ONE_CRATE_GAME);
        const GameProcess run = start(game_arguments(), runs[i].shot);
        GameConsole console;
        connect(console);
        console.read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
        ASSERT_GE(console.index_of("INF", "[highlighter] one crate drawn"), 0) << console.transcript();
        ASSERT_TRUE(shots[i].read(shell_test::find_screenshot(root, runs[i].shot))) << output(run);
    }
    const shell_test::Screenshot& highlighted = shots[0];
    const shell_test::Screenshot& reference = shots[1];
    ASSERT_EQ(highlighted.width, reference.width);
    ASSERT_EQ(highlighted.height, reference.height);
    // The reference shows the crate: a blank pair would match too.
    const Thirds thirds = count_thirds(reference);
    EXPECT_GT(thirds.red[1], size_t{reference.width} * reference.height / 200);
    size_t differing = 0;
    for (uint32_t y = 0; y < reference.height; ++y)
        for (uint32_t x = 0; x < reference.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = highlighted.channel(x, y, c) - reference.channel(x, y, c);
                if (d > 2 || d < -2) {
                    if (differing++ < 5)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << c << ": "
                                      << highlighted.channel(x, y, c) << " against " << reference.channel(x, y, c);
                    break;
                }
            }
    EXPECT_EQ(differing, 0u);
}

} // namespace unit_highlighter_game_test
} // namespace
