// The sample run with the render thread: it starts "kvlRenderer", its
// screenshot equals the one drawn without the thread byte for byte, a
// termination still ends it with 0, a screenshot asked for in the frame that
// quits is written whole, and one asked for after that frame's render is
// reported not written.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include "../../engine/korvelx/tests/support/shader_library_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// The sample's own program, with a screenshot of its third frame. A fixed
// step puts the falling crates where the frame count says, in both runs.
const char* const threaded_shot_hook = R"lua(
local sample_init = init
function init()
    Application:set_forced_timestep(1 / 60)
    sample_init()
end
local sample_render, shot_frames = render, 0
function render()
    sample_render()
    shot_frames = shot_frames + 1
    if shot_frames == 3 then
        Application:screenshot("threaded_check.tga")
    elseif shot_frames == 12 then
        Application:quit()
    end
end
)lua";

class ThreadedRendererGame : public Executable {
protected:
    // The screenshot of one run, removed afterwards so the next run writes its own.
    std::string shot_of_run(bool threaded, const std::string& name) {
        set_threaded(threaded);
        const GameProcess run = start(game_arguments(), name);
        GameConsole console;
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run);
        EXPECT_EQ(console.index_of("INF", "[ThreadManager] Creating thread kvlRenderer") >= 0, threaded);
        EXPECT_GE(console.index_of("INF", "[Application] Screenshot threaded_check.tga written"), 0) << output(run);
        // The shader libraries load at start-up on the device's own thread.
        for (const auto& line : console.lines())
            EXPECT_EQ(line.text.find("called from a thread other than the device's"), std::string::npos) << line.text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.path().filename() == "threaded_check.tga") {
                const std::string file = read_file(entry.path());
                std::filesystem::remove(entry.path());
                return file;
            }
        return {};
    }
};

TEST_F(ThreadedRendererGame, TheRenderThreadStartsAndTerminationEndsTheGameWithZero) {
    set_threaded(true);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[sample] first frame rendered")) << errors(run);
    kill(run.pid, SIGTERM);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    const int created = console.index_of("INF", "[ThreadManager] Creating thread kvlRenderer");
    EXPECT_GE(created, 0);
    EXPECT_GT(console.index_of("INF", "[RenderInterface] Creating device"), created);
    EXPECT_GE(console.index_of("INF", "[ThreadedRenderInterface] Callback exited"), 0);
    EXPECT_EQ(console.count("INF", "[sample] destroy"), 1);
}

TEST_F(ThreadedRendererGame, TheThreadedScreenshotEqualsTheUnthreadedOne) {
    write_game_file("data/lib/main.lua", read_file(game / "data/lib/main.lua") + threaded_shot_hook);
    const std::string unthreaded = shot_of_run(false, "unthreaded");
    const std::string threaded = shot_of_run(true, "threaded");
    ASSERT_GT(unthreaded.size(), 18u);
    EXPECT_EQ(threaded.size(), unthreaded.size());
    EXPECT_TRUE(threaded == unthreaded);
}

TEST_F(ThreadedRendererGame, AScriptsShaderLibraryLoadsAndUnloadsOnTheRenderThread) {
    set_threaded(true);
    kvl_test::ShaderLibraryFile library;
    library.add_simple_shader("ThreadedShader",
                              "#version 330 core\nin vec3 in_POSITION0;\n"
                              "void main() { gl_Position = vec4(in_POSITION0, 1.0); }\n",
                              "#version 330 core\nvoid main() { out_COLOR0 = vec4(1.0, 0.5, 0.25, 1.0); }\n");
    std::filesystem::create_directories(game / "data/shaders");
    write_game_file("data/shaders/threaded_shaders.korvel", library.bytes());
    write_main(R"lua(
function init()
    Application:load_shader_config("data/shaders/threaded_shaders")
    Application:unload_shader_config("data/shaders/threaded_shaders")
    Application:unload_shader_config("data/shaders/threaded_shaders")
    print("[shaders] ran on")
    Application:quit()
end
function update() end
function render() end
)lua");
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    const std::string log = console.transcript();
    const std::string name = "\\data\\shaders\\threaded_shaders";
    EXPECT_EQ(console.count("INF", "[D3D:ShaderManager]loading shader file: " + name), 1) << log;
    EXPECT_EQ(console.count("INF", "[D3D:ShaderManager]failed loading shader file: " + name + ".korvel"), 0) << log;
    // The first unload found it loaded, the second did not.
    EXPECT_EQ(console.count("WRN", "[D3D:ShaderManager] Unload of shader config file with name: " + name +
                                       " failed. Not loaded. "),
              1)
        << log;
    EXPECT_EQ(log.find("called from a thread other than the device's"), std::string::npos) << log;
    EXPECT_GE(console.index_of("INF", "[shaders] ran on"), 0) << log;
}

// A 320 x 240 frame of nothing but the world's clear colour, magenta: its
// camera sees no farther than 10 and stands far below the world.
const char* const magenta_game = R"lua(
local sample_scene = require("sample_scene")
local frames, view = 0, nil
function init()
    World:load("data/worlds/sample.xml")
    Application:set_clear_color("world", Vector3(1, 0, 1))
    view = Application:create_world_viewport(0, 0, 1, 1)
    local camera = sample_scene.make_view(World, view, Vector3(0, 0, -5000), Vector3(0, 0, -6000), 1)
    camera:set_far_range(10)
end
function update()
    frames = frames + 1
    if frames == 1 then Application:set_mode(320, 240) end
end
)lua";

// The frame that asks for its screenshot also quits.
const std::string quit_shot_game = std::string(magenta_game) + R"lua(
function render()
    Application:render("World", view)
    if frames == 10 then
        Application:screenshot("quit_shot.tga")
        Application:quit()
    end
end
)lua";

// Asked for after the frame's render, the screenshot would take the next
// frame, which the quit leaves undrawn.
const std::string end_frame_shot_game = std::string(magenta_game) + R"lua(
function render() Application:render("World", view) end
function end_frame()
    if frames == 10 then
        Application:screenshot("end_frame_shot.tga")
        Application:quit()
    end
end
)lua";

TEST_F(ThreadedRendererGame, AScreenshotAskedForInTheFrameThatQuitsIsWrittenWhole) {
    set_threaded(true);
    write_main(quit_shot_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[ThreadManager] Creating thread kvlRenderer"), 0);
    EXPECT_GE(console.index_of("INF", "[Application] Screenshot quit_shot.tga written"), 0) << console.transcript();
    const std::filesystem::path path = shell_test::find_screenshot(root, "quit_shot.tga");
    ASSERT_FALSE(path.empty()) << console.transcript();
    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(path)) << "not whole: " << shot.bytes.size() << " bytes";
    EXPECT_EQ(shot.width, 320u);
    EXPECT_EQ(shot.height, 240u);
    EXPECT_EQ(shot.bytes.size(), 18u + 320u * 240u * 4u);
    uint32_t off = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x)
            off += shot.channel(x, y, 0) != 255 || shot.channel(x, y, 1) != 0 || shot.channel(x, y, 2) != 255;
    EXPECT_EQ(off, 0u) << "pixels not magenta; the top left is " << shot.channel(0, 0, 0) << " "
                       << shot.channel(0, 0, 1) << " " << shot.channel(0, 0, 2);
}

TEST_F(ThreadedRendererGame, AScreenshotAskedForAfterTheLastFramesRenderIsReportedNotWritten) {
    set_threaded(true);
    write_main(end_frame_shot_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[ThreadManager] Creating thread kvlRenderer"), 0);
    const std::string report =
        "[Application] Screenshot end_frame_shot.tga not written: the game quit before a frame was drawn for it";
    EXPECT_EQ(console.count("ERR", report), 1) << console.transcript();
    EXPECT_EQ(console.count("INF", "[Application] Screenshot end_frame_shot.tga written"), 0);
    EXPECT_TRUE(shell_test::find_screenshot(root, "end_frame_shot.tga").empty());
    // Said before the renderer closes; the game still ends whole.
    EXPECT_LT(console.index_of("ERR", report), console.index_of("INF", "[ThreadedRenderInterface] Callback exited"));
}

} // namespace
