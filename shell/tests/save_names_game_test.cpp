// The saved games' name rule in the running game: every save call goes to
// the saves folder of the user's storage under the names save0.sav to
// save9.sav; another name is refused whatever folder it names, and nothing
// is written elsewhere in the user's storage.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const save_names_game = R"lua(
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return ok and "ok" or tostring(message)
end
local frames = 0
function init() end
function update() end
function render()
    frames = frames + 1
    if frames == 2 then
        print("[names] elsewhere " .. fails(function() Save:save("/elsewhere/x.sav") end))
        print("[names] plain " .. fails(function() Save:save("x.sav") end))
        print("[names] saves folder " .. fails(function() Save:save("/saves/save1.sav") end))
        print("[names] info elsewhere " .. fails(function() Save:save_info("/elsewhere/save2.sav", 1) end))
        print("[names] load elsewhere " .. tostring(Save:load("/elsewhere/x.sav")))
        print("[names] exists elsewhere " .. tostring(Save:exists("/elsewhere/x.sav")))
        print("[names] good " .. tostring(Save:save("save1.sav", "kept")))
        print("[names] exists good " .. tostring(Save:exists("save1.sav")))
        print("[names] info good " .. tostring(Save:load_info("save1.sav")))
        Application:quit()
    end
end
)lua";

TEST_F(Executable, EverySaveCallKeepsToTheSavedGamesNames) {
    write_main(save_names_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);

    const std::string rule = " argument 2 (path) needs a save name save0.sav to save9.sav, got \"";
    for (const char* refused : {"[names] elsewhere ", "[names] plain ", "[names] saves folder ",
                                "[names] info elsewhere "}) {
        bool found = false;
        for (const auto& line : console.lines())
            if (line.text.find(refused) != std::string::npos) {
                found = true;
                EXPECT_NE(line.text.find(rule), std::string::npos) << line.text;
            }
        EXPECT_TRUE(found) << refused << output(run);
    }
    EXPECT_GE(console.index_of("INF", "[names] load elsewhere false"), 0) << output(run);
    EXPECT_GE(console.index_of("ERR", "[Save] Could not find /elsewhere/x.sav"), 0) << output(run);
    EXPECT_GE(console.index_of("INF", "[names] exists elsewhere false"), 0) << output(run);
    EXPECT_GE(console.index_of("INF", "[names] good true"), 0) << output(run);
    EXPECT_GE(console.index_of("INF", "[names] exists good true"), 0) << output(run);
    EXPECT_GE(console.index_of("INF", "[names] info good kept"), 0) << output(run);

    // The one file written is save1.sav in a folder named "saves".
    std::vector<std::filesystem::path> saves;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name, "x.sav") << entry.path();
        EXPECT_NE(entry.path().parent_path().filename(), "elsewhere") << entry.path();
        if (name == "save1.sav" || name == "save2.sav") saves.push_back(entry.path());
    }
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].filename(), "save1.sav");
    EXPECT_EQ(saves[0].parent_path().filename(), "saves");
}

} // namespace
