// The instance structs of a running game: the manager is made at start-up
// from the context's file, a struct it refuses shows on the console, and the
// sample's scene still draws with the manager in place.
#include "executable_fixture.h"
#include "game_console.h"
#include "scene_pixels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const instance_structs_game = R"lua(
function init()
    print("[instancing] started")
    Application:quit()
end
function update() end
function render() end
)lua";

const char* const instance_structs_file = R"(<instance_structs>
    <instance_struct name="trees" instances_per_batch="32"><variable type="world_tm" name="world_tm"/></instance_struct>
    <instance_struct name="unsized"><variable type="world_tm" name="world_tm"/></instance_struct>
</instance_structs>
)";

const char* const instance_structs_refused =
    "[AtomBatcherManager] Instance struct unsized refused: instances_per_batch must be a positive integer";

TEST_F(Executable, StartUpReadsTheInstanceStructsAndRefusesAStructWithoutABatchSize) {
    std::filesystem::create_directories(game / "data/settings");
    write_game_file("data/settings/instance_structs.xml", instance_structs_file);
    write_main(instance_structs_game);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[instancing] started"), 0) << output(run);
    EXPECT_EQ(console.count("ERR", instance_structs_refused), 1) << output(run);
    EXPECT_EQ(console.count("ERR", "Instance struct trees refused"), 0);
    EXPECT_EQ(console.count("WRN", "[AtomBatcherManager] No instance structs read"), 0) << output(run);
}

TEST_F(Executable, WithTheManagerMadeTheSamplesSceneStillDraws) {
    std::filesystem::create_directories(game / "data/settings");
    write_game_file("data/settings/instance_structs.xml", instance_structs_file);
    write_main(shell_test::scene_pixels::scene_shot_game);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);
    // The refused struct shows the manager read the file at start-up.
    EXPECT_EQ(console.count("ERR", instance_structs_refused), 1) << output(run);
    ASSERT_GE(console.index_of("INF", "[Application] Screenshot scene.tga written"), 0) << output(run);
    shell_test::scene_pixels::expect_scene_shot(root, console, output(run));
}

} // namespace
