// The video texture pool a game fills at start-up from its settings file:
// what the start-up logs with no file, and with a file of one good and one
// size-less node.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

TEST_F(Executable, TheVideoTexturePoolIsFilledAtStartUp) {
    const std::string unable = "[VideoManager] Unable to open video texture pool xml "
                               "data/settings/video_texture_pool.xml, no textures added to pool";
    const std::string missing = "[VideoManager] Missing size parameter for texture";
    struct Case {
        const char* pool; // null: no file
        int unable_lines;
        int missing_lines;
    };
    const Case cases[] = {
        {nullptr, 1, 0},
        {R"(<video_texture_pool><texture size_x="64" size_y="32"/><texture size_x="16"/></video_texture_pool>)",
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pool ? c.pool : "no file");
        std::filesystem::remove(game / "data/settings/video_texture_pool.xml");
        if (c.pool)
            write_game_file("data/settings/video_texture_pool.xml", c.pool);
        write_main("function init() print('[pool game] started') Application:quit() end "
                   "function update() end function render() end");
        const GameProcess run = start(game_arguments(), "game");
        GameConsole console;
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run);
        EXPECT_GE(console.index_of("INF", "[pool game] started"), 0) << output(run);
        EXPECT_EQ(console.count("ERR", unable), c.unable_lines);
        EXPECT_EQ(console.count("ERR", missing), c.missing_lines);
    }
}

} // namespace
