// A script's mistake on a running game is a Lua error naming the call: the
// class and method, the argument and what it needs. These are the calls whose
// refusals used to reach the script as an engine check's own text
// ("path:line expression message"): file names of the wrong kind, changes to
// the read-only database, names of missing entries, the cutter's and the
// network's refusals, names too long to intern.
#include "../application/application_fixture.h"

#include "network/http/http.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class WorldScriptRefusals : public kvl_test::ApplicationFixture {};

TEST_F(WorldScriptRefusals, EachRefusalNamesTheCallTheArgumentAndWhatItNeeds) {
    start_idle_game();
    run("huge = string.rep('x', 65536) "
        "gui = World:gui() panel = gui:create_screen_workspace():panel() "
        "light = World:create_light('ambient_cube')");
    ASSERT_EQ(run("return panel ~= nil and light ~= nil"), "true");
    const std::string workspaces = run("return #gui:workspaces()");
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        // File names of the wrong kind.
        {"Save:save('mysave.sav')",
         "[Lua] Save:save argument 2 (path) needs a save name save0.sav to save9.sav, got \"mysave.sav\""},
        {"Save:load_info('save10.sav')",
         "[Lua] Save:load_info argument 2 (path) needs a save name save0.sav to save9.sav, got \"save10.sav\""},
        {"File:parse_xml('units/tank')",
         "[Lua] ScriptFileSystem:parse_xml argument 2 (path) needs an XML file's name (ending in .xml), got "
         "\"units/tank\""},
        {"File:force_parse_xml('a.txt')",
         "[Lua] ScriptFileSystem:force_parse_xml argument 2 (path) needs an XML file's name (ending in .xml), got "
         "\"a.txt\""},
        {"File:new_parse_xml(huge)",
         "[Lua] ScriptFileSystem:new_parse_xml argument 2 (path) needs fewer than 65536 bytes, got 65536 bytes"},
        {"File:delete_file('')",
         "[Lua] ScriptFileSystem:delete_file argument 2 (path) needs a file's or folder's path, got \"\""},
        {"World:load('levels/one')",
         "[Lua] World:load argument 2 (path) needs an XML file's name (ending in .xml), got \"levels/one\""},
        {"Level:load('no_such.lvl')",
         "[Lua] Level:load argument 2 (path) needs a level file that exists, got \"no_such.lvl\""},
        // The game's database is read-only; entries and nodes must be live.
        {"Database:add('unit', 'x', {}, 'xml')",
         "[Lua] Database:add argument 1 (database) needs a writeable database, got a read-only database"},
        {"Database:save()",
         "[Lua] Database:save argument 1 (database) needs a writeable database, got a read-only database"},
        {"Database:save_node(5, nil)", "[Lua] Database:save_node argument 2 (node) needs a live Node, got 5"},
        {"Database:load_node('unit')",
         "[Lua] Database:load_node argument 2 (entry) needs a live DatabaseEntry, got \"unit\""},
        {"Database:lookup('unit')", "[Lua] Database:lookup argument 3 needs a value, got no value"},
        // Names of entries and files that are not there.
        {"gui:preload('no_such_gui')",
         "[Lua] Gui:preload argument 2 (name) needs the name of a gui entry in the database, got \"no_such_gui\""},
        {"panel:gui('no_such_gui')",
         "[Lua] Panel:gui argument 2 (name) needs the name of a gui entry in the database, got \"no_such_gui\""},
        {"AnimationCutter:load('no_such_animation')",
         "[Lua] AnimationCutter:load argument 2 (name) needs an animation file (.blb, .korvel) or database entry "
         "that opens, got \"no_such_animation\""},
        {"CutScene:load({})",
         "[Lua] CutScene:load argument 2 (files) needs an animation's name or a table of them, got table"},
        {"Node.from_xml('<a><b>')",
         "[Lua] Node:from_xml argument 1 (text) needs XML text that parses, got \"<a><b>\""},
        // The cutter's holders.
        {"AnimationCutter:cut(nil, 0, 1)",
         "[Lua] AnimationCutter:cut argument 2 (holder) needs a live AnimationHolder, got nil"},
        {"AnimationCutter:join(World, World)",
         "[Lua] AnimationCutter:join argument 2 (holder) needs a live AnimationHolder, got userdata"},
        // The network.
        {"Network:broadcast()", "[Lua] Network:broadcast is not available on this platform"},
        {"Network:authentication_session_start('1.2.3.4:5')",
         "[Lua] Network:authentication_session_start argument 1 (network) needs a client's network, got a network "
         "that is no client"},
        {"Network:set_receiver(huge, nil)",
         "[Lua] Network:set_receiver argument 2 (name) needs fewer than 65536 bytes, got 65536 bytes"},
        {"Http:get(nil, 'localhost', '/')",
         "[Lua] Http:get argument 3 (address) needs an address \"a.b.c.d\" or \"a.b.c.d:port\", got \"localhost\""},
        // Numbers and counts out of what the method takes.
        {"gui:create_sub_screen_workspace(0, 10, 0, 0)",
         "[Lua] Gui:create_sub_screen_workspace argument 2 (width) needs a finite number from 1 to 65536, got 0"},
        {"gui:create_object_workspace(0, 0, nil)",
         "[Lua] Gui:create_object_workspace argument 4 (object) needs a live Object3D when the width or the height "
         "is under 1, got nil"},
        {"light:ambient_cube_side(6)",
         "[Lua] Light:ambient_cube_side argument 2 (side) needs a finite number from 0 to 5, got 6"},
        {"TextureCache:request('x', 'NORMAL')",
         "[Lua] TextureCache:request argument 4 needs a value (request takes name, type, callback), got no value"},
        {"Application:create_texture('cube', 1, 1)",
         "[Lua] Application:create_texture argument 2 (type) needs \"render_target\", got \"cube\""},
        {"Application:render('World')", "[Lua] Application:render argument 3 needs a viewport, got no value"},
        // Names too long to intern.
        {"Application:load_render_templates(huge)",
         "[Lua] Application:load_render_templates argument 2 (name) needs fewer than 65536 bytes, got 65536 bytes"},
        {"Localizer:load(huge)", "[Lua] Localizer:load argument 2 (source) needs fewer than 65536 bytes, got 65536 bytes"},
        {"panel:set_name(huge)", "[Lua] Object:set_name argument 2 (name) needs fewer than 65536 bytes, got 65536 bytes"},
        {"World:stop_physic_effect(huge)",
         "[Lua] World:stop_physic_effect argument 2 (effect) needs fewer than 65536 bytes, got 65536 bytes"},
        {"NewLoadingEnvironment:start('a.xml', huge)",
         "[Lua] LoadingEnvironment:start argument 3 (scene) needs fewer than 65536 bytes, got 65536 bytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.code), std::string("error: ") + c.error) << c.code;
    // The refused calls changed nothing.
    EXPECT_EQ(Http::instance()->pending(), 0u);
    EXPECT_EQ(run("return #gui:workspaces()"), workspaces);
    EXPECT_EQ(run("return panel:num_children() .. ' ' .. tostring(#panel:name() < 65536)"), "0 true");
    EXPECT_EQ(run("return tostring(Save:exists('save0.sav'))"), "false");
}

} // namespace
