// The renderer of a running game: the start-up opens it on the sample (the
// settings file written when missing and left as it stands when present), and
// the scripts make viewports and render requests through the application.
#include "executable_fixture.h"
#include "sample_screenshot.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const viewport_game = R"lua(
function init()
    local scene = Application:create_scene_viewport(0, 0, 1, 1)
    assert(scene ~= nil, "no scene viewport")
    local world = Application:create_world_viewport(0, 0, 1, 1)
    assert(world ~= nil and getmetatable(world).type_name == "WorldViewPort", "a world viewport on the game's world")
    local ok, message = coroutine.resume(coroutine.create(function() Application:render("World") end))
    assert(not ok, "render with one argument")
    print("[viewports] " .. tostring(message))
    Application:render("World", scene)
    Application:render("World", world)
    local resolution = Application:screen_resolution()
    assert(resolution.x > 0 and resolution.y > 0, "resolution")
    print("[viewports] all held")
end
local frames = 0
function update()
    frames = frames + 1
    if frames == 3 then Application:quit() end
end
function render() end
)lua";

bool render_game_has_line(const GameConsole& console, const std::string& channel, const std::string& text) {
    for (const auto& line : console.lines())
        if ((line.channel == channel || line.channel == "^" + channel) && line.text.find(text) != std::string::npos)
            return true;
    return false;
}

// The settings file lies in the player's own folder.
const char* const settings_name = "renderer_settings.xml";

TEST_F(Executable, TheStartUpOpensTheRendererAndWritesAMissingSettingsFile) {
    draw_at_shipped_size();
    ASSERT_TRUE(shell_test::find_screenshot(root, settings_name).empty());
    write_main(viewport_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    int previous = -1;
    for (const char* line : {"[RenderInterface] open_renderer entered", "[RenderInterface] Creating window",
                             "[RenderInterface] Creating device", "[RenderInterface] Set up render device",
                             "[viewports] all held"}) {
        const int at = console.index_of("INF", line);
        EXPECT_GT(at, previous) << line << "\n" << output(run);
        previous = at;
    }
    EXPECT_TRUE(render_game_has_line(console, "INF", "[Lua] Application:render argument 3 needs a viewport, got no value"));
    // The game always has its world.
    EXPECT_FALSE(render_game_has_line(console, "ERR", "No world to view"));
    const std::filesystem::path settings = shell_test::find_screenshot(root, settings_name);
    ASSERT_FALSE(settings.empty());
    const std::string written = read_file(settings);
    EXPECT_NE(written.find("<d3d_device"), std::string::npos) << settings << ": " << written;

    // A second start reads the file and leaves it byte for byte.
    const std::string edited = written + "<!-- kept -->\n";
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << edited;
    const GameProcess again = start(game_arguments(), "again");
    GameConsole second;
    connect(second);
    second.read_to_end();
    EXPECT_EQ(wait_status(again), 0) << errors(again);
    EXPECT_GE(second.index_of("INF", "[viewports] all held"), 0) << output(again);
    EXPECT_EQ(read_file(settings), edited);
}

} // namespace
