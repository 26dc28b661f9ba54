// Screenshots of a running game: a script asks twice in one frame, then for
// the whole frame, then for a rectangle outside it and without a name; the
// files are 32-bit Targa files of the real back buffer.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const screenshot_game = R"lua(
local frames = 0
function init() end
function update() end
function render()
    frames = frames + 1
    if frames == 2 then
        Application:screenshot("shot.tga", 10, 20, 110, 70)
        Application:screenshot("shot.tga", 10, 20, 110, 70)
    elseif frames == 8 then
        Application:screenshot("full.tga")
    elseif frames == 14 then
        local resolution = Application:screen_resolution()
        Application:screenshot("outside.tga", 0, 0, resolution.x + 1, resolution.y)
    elseif frames == 20 then
        local ok, message = coroutine.resume(coroutine.create(function() Application:screenshot() end))
        print("[shots] " .. tostring(ok) .. " " .. tostring(message))
    elseif frames == 24 then
        Application:quit()
    end
end
)lua";

// The one file of that name anywhere under the folder, or an empty path.
std::filesystem::path find_written(const std::filesystem::path& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename() == name) return entry.path();
    return {};
}

uint32_t targa_word(const std::string& file, size_t at) {
    return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8;
}

TEST_F(Executable, ScreenshotsOfTheRunningGameAreCroppedTargaFilesOfTheBackBuffer) {
    write_main(screenshot_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);

    int in_progress = 0;
    for (const auto& line : console.lines())
        if (line.text.find("[Application] Screenshot could not be finished since another one is in progress") !=
            std::string::npos)
            ++in_progress;
    EXPECT_EQ(in_progress, 1) << output(run);
    const int refused = console.index_of("WRN", "[Application] Screenshot could not be finished since another one is in progress");
    const int written = console.index_of("INF", "[Application] Screenshot shot.tga written");
    EXPECT_GE(refused, 0);
    EXPECT_GT(written, refused) << output(run);
    EXPECT_GE(console.index_of("INF", "[Application] Screenshot full.tga written"), 0) << output(run);
    EXPECT_GE(console.index_of("ERR", "[Application] Screenshot region outside the back buffer"), 0) << output(run);
    EXPECT_GE(console.index_of("INF", "[shots] false engine/application/source/application:6995 vl.size() >= 1 "
                                      "[Application] Missing filename argument"),
              0)
        << output(run);
    EXPECT_TRUE(find_written(root, "outside.tga").empty());

    const std::filesystem::path shot_path = find_written(root, "shot.tga");
    const std::filesystem::path full_path = find_written(root, "full.tga");
    ASSERT_FALSE(shot_path.empty());
    ASSERT_FALSE(full_path.empty());
    const std::string shot = read_file(shot_path);
    const std::string full = read_file(full_path);
    ASSERT_EQ(shot.size(), 18u + 100 * 50 * 4);
    EXPECT_EQ(targa_word(shot, 12), 100u);
    EXPECT_EQ(targa_word(shot, 14), 50u);
    EXPECT_EQ(uint8_t(shot[2]), 2u);
    EXPECT_EQ(uint8_t(shot[16]), 32u);
    const uint32_t width = targa_word(full, 12);
    const uint32_t height = targa_word(full, 14);
    ASSERT_GE(width, 110u);
    ASSERT_GE(height, 70u);
    ASSERT_EQ(full.size(), 18u + size_t(width) * height * 4);
    for (uint32_t row = 0; row < 50; ++row)
        EXPECT_EQ(shot.substr(18 + row * 400, 400), full.substr(18 + ((20 + row) * size_t(width) + 10) * 4, 400))
            << "row " << row;
}

} // namespace
