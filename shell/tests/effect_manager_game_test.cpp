// The running game's effects from its main program: the world's effect
// manager loads, spawns, steers and ends an effect, and answers a script's
// mistakes with errors naming them. The run ends 0 only when every assert
// held.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace effect_manager_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const effects_program = R"lua(
local effects, id, frame = nil, nil, 0
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    assert(not ok)
    return message
end
function init()
    effects = World:effect_manager()
    assert(not effects:has_effect("glow"))
    effects:load("glow")
    assert(effects:has_effect("glow"))
    id = effects:spawn({effect = "glow", position = Vector3(0, 0, 100), normal = Vector3(0, 0, 1)})
    assert(id >= 0)
    assert(not effects:alive(id))
    assert(fails(function() effects:get_initial_simulator_var_int("glow", "nope", "s", "v") end)
           :find("Did not find atom nope", 1, true))
    assert(fails(function() effects:get_initial_simulator_var_int("glow", "g", "nope", "v") end)
           :find("Failed finding simulator nope", 1, true))
    assert(fails(function() effects.spawn(Vector3(), {}) end):find("spawn", 1, true))
    effects:set_quality(0.25)
    effects:push_freeze_scope()
    effects:pop_freeze_scope()
    effects:set_all_hidden(true)
    effects:set_all_hidden(false)
    effects:set_all_frozen(true)
    effects:set_all_frozen(false)
end
function update()
    frame = frame + 1
    if frame == 6 then
        assert(effects:alive(id))
        effects:kill(id)
    elseif frame == 12 then
        assert(not effects:alive(id))
        effects:set_spawns_enabled(false)
        assert(effects:spawn({effect = "glow"}) == -1)
        print("[effects] all held")
        Application:quit()
    end
end
function render() end
)lua";

class EffectManagerGame : public Executable {};

TEST_F(EffectManagerGame, AProgramSpawnsSteersAndEndsAnEffect) {
    std::filesystem::create_directories(game / "db/effects");
    write_game_file("db/effects/glow.xml",
                    R"(<effect><atom name="g" cull_policy="update_render" lifetime="-1" min_size="2" max_size="2">)"
                    R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/>)"
                    R"(<boxrandomvelocity min="0 0 1" max="0 0 2" relative="effect"/></initializerstack>)"
                    R"(<simulatorstack><velocityintegrator channel="world"/></simulatorstack>)"
                    R"(<visualizerstack><billboard texture="none" size_input="constant" size="4" )"
                    R"(color_input="constant" color="255 255 255" opacity_input="constant" opacity="255" )"
                    R"(rotation_input="constant" rotation="0" uv_size="1 1" uv_offset_input="constant" )"
                    R"(uv_offset="0 0"/></visualizerstack></atom></effect>)");
    std::string index = read_file(game / "db/index.xml");
    const size_t end = index.find("</database>");
    ASSERT_NE(end, std::string::npos);
    index.insert(end, "    <entry type=\"effect\" name=\"glow\" extension=\"xml\" path=\"effects/glow.xml\"/>\n");
    write_game_file("db/index.xml", index);
    write_main(effects_program);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run) << console.transcript();
    EXPECT_GE(console.index_of("INF", "[effects] all held"), 0) << console.transcript();
}

} // namespace effect_manager_game_test
