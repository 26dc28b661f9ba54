// A scene camera that goes inside "render", after the scene was handed to
// the renderer: by unloading the scene, by deleting the camera, or by
// loading the scene again. The viewport never draws through the camera that
// is gone (the sanitizer build reads no freed memory, the game ends with 0)
// and shows the clear colour until a camera is set again; then the scene is
// drawn once more. With and without the render thread.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

struct CameraGoneCase {
    const char* name;
    const char* action; // Lua, run in "render" after the scene was handed over
    bool threaded;
};

void PrintTo(const CameraGoneCase& c, std::ostream* out) { *out << c.name; }

// The sample's clear colour (its scene module's 0.2, 0.3, 0.45) in 0 to 255.
constexpr double camera_gone_clear[3] = {0.2 * 255, 0.3 * 255, 0.45 * 255};

std::string camera_gone_program(const std::string& action) {
    return R"lua(local sample_scene = require("sample_scene")
local frames = 0
function init() sample_scene.load() end
function update() end
function render()
    Application:render("Sample", sample_scene.viewport)
    frames = frames + 1
    if frames == 3 then
        )lua" + action + R"lua(
    elseif frames == 6 then
        Application:screenshot("gone.tga")
    elseif frames == 9 then
        Sample:load("data/scenes/sample.xml")
        local camera = Sample:create_camera()
        camera:set_position(Vector3(0, -8, 6))
        camera:new_set_rotation(Rotation:look_at(Vector3(0, 0.8, -0.6), Vector3(0, 0.6, 0.8)))
        camera:set_near_range(0.5)
        local director = sample_scene.viewport:director()
        local view = director:make_camera(camera, "fixed")
        view:set_camera(Vector3(0, -8, 6))
        view:set_target(Vector3(0, 0, 0))
        director:set_camera(view)
    elseif frames == 12 then
        Application:screenshot("again.tga")
    elseif frames == 15 then
        Application:quit()
    end
end
)lua";
}

class CameraGoneGame : public Executable, public ::testing::WithParamInterface<CameraGoneCase> {
protected:
    // Pixels of the screenshot that are not the clear colour.
    static size_t not_clear(const shell_test::Screenshot& shot) {
        size_t count = 0;
        for (uint32_t y = 0; y < shot.height; ++y)
            for (uint32_t x = 0; x < shot.width; ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::fabs(shot.channel(x, y, c) - camera_gone_clear[c]) > 2.0) {
                        ++count;
                        break;
                    }
        return count;
    }
};

TEST_P(CameraGoneGame, TheViewportShowsTheClearColourUntilACameraIsSetAgain) {
    const CameraGoneCase& c = GetParam();
    set_threaded(c.threaded);
    write_main(camera_gone_program(c.action));
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_EQ(errors(run).find("AddressSanitizer"), std::string::npos) << errors(run);
    for (const auto& line : console.lines())
        EXPECT_NE(line.channel, "ERR") << line.text;

    shell_test::Screenshot gone, again;
    ASSERT_TRUE(gone.read(shell_test::find_screenshot(root, "gone.tga"))) << errors(run);
    ASSERT_TRUE(again.read(shell_test::find_screenshot(root, "again.tga"))) << errors(run);
    EXPECT_EQ(not_clear(gone), 0u);
    // The ground alone fills much of the view.
    EXPECT_GT(not_clear(again), size_t(again.width) * again.height / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Executable, CameraGoneGame,
    ::testing::Values(CameraGoneCase{"Unloaded", "Sample:unload()", false},
                      CameraGoneCase{"UnloadedThreaded", "Sample:unload()", true},
                      CameraGoneCase{"Deleted", "Sample:delete_camera(sample_scene.camera)", false},
                      CameraGoneCase{"DeletedThreaded", "Sample:delete_camera(sample_scene.camera)", true},
                      CameraGoneCase{"Reloaded", "Sample:load(\"data/scenes/sample.xml\")", false},
                      CameraGoneCase{"ReloadedThreaded", "Sample:load(\"data/scenes/sample.xml\")", true}),
    [](const ::testing::TestParamInfo<CameraGoneCase>& info) { return info.param.name; });

} // namespace
