// Gui units in a running game: a copy of the sample with a "gui_block" unit
// type (the crate's model with a 200 x 100 x 50 box and its body; every
// spawn counted by its extension) and a "blocks" definition with a "unit"
// node. The program asserts what the units do over its first frames, so
// the game ends with 0 only when every assert held.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace gui_unit_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const block_object = R"xml(<dynamic_object>
    <korvel file="data/objects/crate.korvel" orientation_object="crate"/>
    <object name="crate" bounding_volume="200 100 50"/>
    <body name="crate" template="crate"><object name="crate" collision_type="box" mass="20"/></body>
</dynamic_object>)xml";

const char* const block_unit = R"(<unit slot="2" object="gui_block.xml"><extension name="count" class="BlockCount"/></unit>)";

const char* const blocks_definition =
    R"(<gui><unit name_s="shown" unit_name_s="gui_block" detached="false" w="150"/></gui>)";

// Per frame: the program's update runs before the World's, whose gui update
// spawns the shown units.
const char* const program = R"lua(
spawned = 0
BlockCount = { init = function() spawned = spawned + 1 end }

local frames = 0
local p, hidden, wide, moved, shown, first, second

local function near(a, b) return math.abs(a - b) < 1e-4 end

function init()
    World:load("data/worlds/sample.xml")
    World:gui():preload("blocks")
    local ws = World:gui():create_world_workspace(300, 100, Vector3(0, 0, 0), Vector3(300, 0, 0), Vector3(0, 100, 0))
    p = ws:panel()
    hidden = p:unit{unit_name = "gui_block", visible = false}
    wide = p:unit{unit_name = "gui_block"}
    moved = p:unit{unit_name = "gui_block"}
    shown = p:gui("blocks")
    assert(shown:unit_name() == "gui_block" and shown:detached() == false and shown:width() == 150, "the unit node")
    assert(wide:detached() == true and wide:width() == 300 and wide:height() == 100, "the panel's rectangle")
    assert(spawned == 0, "no unit before the first update")
end

function update()
    frames = frames + 1
    if frames == 2 then
        assert(spawned == 3, "the shown gui units spawned, the hidden one not: " .. spawned)
        assert(near(hidden:aspect(), 2) and spawned == 4, "aspect spawns: " .. hidden:aspect() .. " " .. spawned)
        -- The crate hangs under the anchor with its own transform the identity.
        local o = wide:unit():get_objects("crate")[1]
        local origin = o:to_world(Vector3(0, 0, 0))
        local x = o:to_world(Vector3(1, 0, 0)) - origin
        local y = o:to_world(Vector3(0, 1, 0)) - origin
        local z = o:to_world(Vector3(0, 0, 1)) - origin
        assert(near(x.x, 1.5) and near(x.y, 0) and near(y.y, 1) and near(y.x, 0) and near(z.z, 1.25),
               "the anchor's scales: " .. x.x .. " " .. y.y .. " " .. z.z)
        assert(near(origin.x, 150) and near(origin.y, 50), "the box's centre on the rectangle's: " .. origin.x .. " " .. origin.y)
        first = moved:unit()
        moved:set_detached(false)
        second = moved:unit()
        assert(not first:alive() and second:alive() and spawned == 5, "set_detached(false) respawns")
        assert(second:enabled() == false, "a new unit waits for the update")
    elseif frames == 3 then
        assert(moved:unit() == second and second:enabled() == true, "the update enables the attached unit")
        moved:hide()
    elseif frames == 4 then
        assert(second:alive() and second:enabled() == false, "hiding disables the attached unit")
        assert(spawned == 5, "nothing more spawned: " .. spawned)
        print("[gui unit game] every assert held")
    end
end

function render()
    if frames == 4 then
        Application:quit()
    end
end
)lua";

class GuiUnitGame : public Executable {};

TEST_F(GuiUnitGame, GuiUnitsSpawnWhenNeededFitTheirRectangleAndFollowTheirMode) {
    std::filesystem::create_directories(game / "db/gui");
    write_game_file("db/gui/blocks.xml", blocks_definition);
    write_game_file("data/objects/gui_block.xml", block_object);
    write_game_file("data/units/gui_block.xml", block_unit);
    write_game_file("db/index.xml", std::string("<database>\n") +
                                        "    <entry type=\"gui\" name=\"blocks\" extension=\"xml\" path=\"gui/blocks.xml\"/>\n" +
                                        shell_test::sound_config_index_entry + "</database>\n");
    write_main(program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[gui unit game] every assert held"), 0) << output(run);
    for (const auto& line : console.lines()) {
        if (line.channel != "ERR")
            continue;
        for (const char* word : {"GuiUnit", "gui_block", "BlockCount", "blocks"})
            EXPECT_EQ(line.text.find(word), std::string::npos) << line.text;
    }
}

} // namespace gui_unit_game_test
