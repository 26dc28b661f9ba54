// The render templates of a running game: the start-up file the context
// names, the program global over the engine's database, and the script rows
// that load and unload further files by database entry or file name.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

std::string templates_file(const std::string& first, const std::string& second) {
    std::string text = "<korvel_render_system><render_templates>";
    for (const std::string& name : {first, second})
        text += "<render_template name=\"" + name + "\" sort_value=\"3\"><technique name=\"default\">"
                "<method name=\"m\"/></technique></render_template>";
    return text + "</render_templates></korvel_render_system>";
}

const char* const templates_game = R"lua(
function init()
    local db = RenderTemplateDatabase
    assert(getmetatable(db).type_name == "RenderTemplateDatabase", "the global's class")
    assert(db:render_template("FixtureA") ~= nil and db:render_template("FixtureB") ~= nil, "start-up templates")
    assert(db:render_template("ExtraA") == nil, "not loaded yet")

    Application:load_render_templates("extra_templates")
    assert(db:render_template("ExtraA") ~= nil and db:render_template("ExtraB") ~= nil, "entry loaded")
    Application:unload_render_templates("extra_templates")
    assert(db:render_template("ExtraA") == nil, "entry unloaded")
    assert(db:render_template("FixtureA") ~= nil, "start-up templates stay")

    Application:unload_render_templates("data\\shaders\\fixture_templates.xml")
    assert(db:render_template("FixtureA") ~= nil, "write protected")
    print("[templates] all held")
    Application:quit()
end
function update() end
function render() end
)lua";

TEST_F(Executable, ScriptsSeeAndChangeTheEnginesRenderTemplates) {
    std::string context = read_file(game / "context.xml");
    const std::string end = "</context>";
    context.insert(context.rfind(end),
                   "    <default_win32_render_templates file=\"data/shaders/fixture_templates.xml\"/>\n");
    write_game_file("context.xml", context);
    std::filesystem::create_directories(game / "data/shaders");
    std::filesystem::create_directories(game / "db/render_template");
    write_game_file("data/shaders/fixture_templates.xml", templates_file("FixtureA", "FixtureB"));
    write_game_file("db/render_template/extra.xml", templates_file("ExtraA", "ExtraB"));
    write_game_file("db/index.xml", std::string(R"(<database>
    <entry type="render_template" name="extra_templates" extension="xml" path="render_template/extra.xml"/>
)") + shell_test::sound_config_index_entry + "</database>\n");
    write_main(templates_game);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[templates] all held"), 0) << output(run);
    EXPECT_EQ(console.count("WRN", "[RenderTemplateDatabase] Failed unloading template database with name: "
                                   "data\\shaders\\fixture_templates.xml - database write protected!"),
              1);
}

} // namespace
