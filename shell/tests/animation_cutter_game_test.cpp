// The animation cutter in the running game: the program loads two compiled
// animations, cuts, joins, pauses, prefixes, merges, strips, compresses,
// saves and reloads them, asserting lengths, bones and samples as it goes.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/animation/cutscene/cutter_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

TEST_F(Executable, ProgramCutsJoinsAndSavesAnimations) {
    namespace fs = std::filesystem;
    for (const char* folder : {"data/anims", "anims"})
        fs::create_directories(game / folder);
    write_game_file("anims/walk.blb", cutter_files::walk_blb());
    write_game_file("anims/run.blb", cutter_files::run_blb());
    write_game_file("data/anims/rig.xml", cutter_files::definitions);
    std::string context = read_file(game / "context.xml");
    context.insert(context.find("</context>"), "    <animations def=\"data/anims\"/>\n");
    write_game_file("context.xml", context);
    write_main(std::string("function init()\n") + cutter_files::script +
               "\n    print('[cutter] all held')\n    Application:quit()\nend\n"
               "function update() end\nfunction render() end\n");

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[cutter] all held"), 0) << output(run);
}

} // namespace
