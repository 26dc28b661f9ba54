// The unit highlighter in the running game: three crates of a unit type
// whose material configuration holds red and blue highlight materials drawn
// with a render template of their own, highlighted while the world draws.
// The program checks the script refusals, highlights all three (the second
// configuration given to the first crate is ignored), removes the middle one
// and one never highlighted, deletes the right one through the World (after
// which it is a dead unit to the highlighter), adds the middle one again
// under an empty name filter, and quits; status 0 only when every assert
// held and the frames after each change drew without an error.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace unit_highlighter_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const HIGHLIGHT_GAME = R"lua(
local sample_scene = require("sample_scene")
local frames, view, crates, H = 0, nil, {}, nil

local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    sample_scene.light(World)
    for i = 1, 3 do crates[i] = World:spawn_unit("hl_crate", Vector3((i - 2) * 250, 0, 100), Rotation()) end
    Application:set_clear_color("world", Vector3(0, 0, 0))
    view = Application:create_world_viewport(0, 0, 1, 1)
    sample_scene.make_view(World, view, Vector3(0, -900, 300), Vector3(0, 0, 100), 10)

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

function render()
    Application:render("World", view)
    if frames == 62 then
        print("[highlighter] all held")
        Application:quit()
    end
end
)lua";

// Pure red and blue highlights under the sample's light.
const char* const MATERIALS = R"(<materials>
    <material name="hl_red" render_template="Highlight" diffuse_color="255 0 0"/>
    <material name="hl_blue" render_template="Highlight" diffuse_color="0 0 255"/>
</materials>)";

TEST_F(Executable, TheUnitHighlightersScriptMethodsHoldInTheRunningGame) {
    std::string index = read_file(game / "db/index.xml");
    index.insert(index.rfind("</database>"),
                 "    <entry type=\"material_config\" name=\"hl_config\" extension=\"xml\" path=\"materials/hl.xml\"/>\n");
    write_game_file("db/index.xml", index);
    std::filesystem::create_directories(game / "db/materials");
    write_game_file("db/materials/hl.xml", MATERIALS);
    std::string templates = read_file(game / "data/shaders/default_render_templates.xml");
    templates.insert(templates.rfind("</render_templates>"),
                     "<render_template name=\"Highlight\"><technique name=\"default\"><method name=\"LitDiffuse\"/>"
                     "</technique></render_template>\n");
    write_game_file("data/shaders/default_render_templates.xml", templates);
    write_game_file("data/units/hl_crate.xml", R"(<unit slot="2" object="hl_crate.xml"/>)");
    write_game_file("data/objects/hl_crate.xml", R"(<dynamic_object>
    <korvel file="data/objects/crate.korvel" orientation_object="crate" materials="hl_config"/>
    <object name="crate"/>
</dynamic_object>)");
    write_main(HIGHLIGHT_GAME);

    const GameProcess run = start(game_arguments(), "highlighter");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[highlighter] all held"), 0) << console.transcript();
}

} // namespace unit_highlighter_game_test
} // namespace
