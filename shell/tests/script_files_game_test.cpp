// Files scripts reach in the running game, through the game's own file-system
// stack: a copy onto its own source under another case, every operation on a
// path through a link that leads outside the game's folder, and level files
// whose placements no world holds.
#include "executable_fixture.h"
#include "sample_test_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace script_files_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
namespace fs = std::filesystem;

// The lines of the channel, one a line, for failure messages.
std::string channel_lines(const GameConsole& console, const std::string& channel) {
    std::string text;
    for (const auto& line : console.lines())
        if (line.channel == channel || line.channel == "^" + channel)
            text += line.text + "\n";
    return text;
}

// The file is the script's own (in the game's user folder); after the two
// copies its text and the folder's names are printed.
const char* const copy_case_game = R"lua(
function init()
    local f = File:open("notes.txt", "w")
    f:puts("keep me")
    f:close()
    print("[test] up " .. tostring(File:copy_file("notes.txt", "NOTES.txt")))
    print("[test] down " .. tostring(File:copy_file("NOTES.txt", "notes.txt")))
    local back = File:open("notes.txt", "r")
    print("[test] text " .. tostring(back:gets()))
    back:close()
    local names = {}
    for _, name in ipairs(File:list("", false)) do
        if name:lower() == "notes.txt" then names[#names + 1] = name end
    end
    print("[test] names " .. table.concat(names, " "))
    Application:quit()
end
function update() end
function render() end
)lua";

// On a disk that tells case apart the game still finds a name in another
// case, so a copy onto it would write the source onto itself.
TEST_F(Executable, ACopyOntoItsSourceUnderAnotherCaseIsRefusedBothWays) {
    write_main(copy_case_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_EQ(console.printed("[test] up "), (std::vector<std::string>{"false"}));
    EXPECT_EQ(console.printed("[test] down "), (std::vector<std::string>{"false"}));
    EXPECT_EQ(console.count_holding("WRN", {"notes.txt", "NOTES.txt", "onto itself"}), 2u);
    EXPECT_EQ(console.printed("[test] text "), (std::vector<std::string>{"keep me"}));
    EXPECT_EQ(console.printed("[test] names "), (std::vector<std::string>{"notes.txt"}));
}

// Every operation on each path, with the kind of its answer printed; a
// raised error is printed as such and ends nothing.
const char* const links_game = R"lua(
local function kind(value)
    if value == nil then return "nil" end
    if type(value) == "boolean" then return tostring(value) end
    if type(value) == "table" then return "table of " .. #value end
    if type(value) == "string" then return "text " .. value end
    return getmetatable(value).type_name
end

local operations = {
    {"open_read", function(p) return File:open(p, "r") end},
    {"open_write", function(p) return File:open(p, "w") end},
    {"open_append", function(p) return File:open(p, "a") end},
    {"exists", function(p) return File:exists(p) end},
    {"config_exists", function(p) return File:config_exists(p) end},
    {"is_dir", function(p) return File:is_dir(p) end},
    {"list_files", function(p) return File:list(p, false) end},
    {"list_folders", function(p) return File:list(p, true) end},
    {"list_config_files", function(p) return File:list_config_files(p) end},
    {"parse_xml", function(p) return File:parse_xml(p) end},
    {"force_parse_xml", function(p) return File:force_parse_xml(p) end},
    {"new_parse_xml", function(p) return File:new_parse_xml(p) end},
    {"make_dir", function(p) return File:make_dir(p .. "/made") end},
    {"can_write_to", function(p) return File:can_write_to(p) end},
    {"checksum", function(p) return File:checksum(p) end},
    {"copy_from", function(p) return File:copy_file(p, "copied.txt") end},
    {"copy_onto", function(p) return File:copy_file("inside.txt", p) end},
    {"delete_file", function(p) return File:delete_file(p) end},
}

function init()
    -- Through a folder link first: deleting a link at the end removes it.
    for _, path in ipairs({"out_dir/x.txt", "out_file.txt", "out_dir"}) do
        for _, operation in ipairs(operations) do
            local answer
            local ok, message = coroutine.resume(coroutine.create(function() answer = kind(operation[2](path)) end))
            local said = ok and answer or ("error " .. tostring(message))
            print("[test] " .. operation[1] .. " " .. path .. " = " .. said)
        end
    end
    Application:quit()
end
function update() end
function render() end
)lua";

TEST_F(Executable, EveryFileOperationThroughALinkLeadingOutsideIsRefusedAlike) {
    const fs::path outside = root / "outside";
    fs::create_directories(outside / "dir");
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(outside / "dir" / "x.txt") << "x";
    std::ofstream(outside / "dir" / "c.xml") << "<c/>";
    fs::create_symlink(outside / "secret.txt", game / "out_file.txt");
    fs::create_directory_symlink(outside / "dir", game / "out_dir");
    write_game_file("inside.txt", "inside");
    write_main(links_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);

    // The answer each operation gives for a path that is not there.
    const std::map<std::string, std::string> refused = {
        {"open_read", "NullScriptFile"}, {"open_write", "NullScriptFile"}, {"open_append", "NullScriptFile"},
        {"exists", "false"}, {"config_exists", "false"}, {"is_dir", "false"},
        {"list_files", "table of 0"}, {"list_folders", "table of 0"}, {"list_config_files", "table of 0"},
        {"parse_xml", "XMLNode"}, {"force_parse_xml", "XMLNode"}, {"new_parse_xml", "nil"},
        {"make_dir", "false"}, {"can_write_to", "false"}, {"checksum", "text does not exist"},
        {"copy_from", "false"}, {"copy_onto", "false"}, {"delete_file", "false"},
    };
    const std::map<std::string, std::string> acting_on_the_link = {
        {"open_write", "ScriptFile"}, {"copy_onto", "true"}, {"delete_file", "true"}};
    const std::vector<std::string> answers = console.printed("[test] ");
    ASSERT_EQ(answers.size(), 3 * refused.size());
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        const size_t blank = answer.find(' ');
        const size_t equals = answer.find(" = ");
        const std::string operation = answer.substr(0, blank);
        const std::string path = answer.substr(blank + 1, equals - blank - 1);
        const std::string result = answer.substr(equals + 3);
        // A link at the end of the path is acted on itself, not followed: a
        // file written anew or copied onto replaces it and deleting removes
        // it. The game's folder is not the scripts' to change, though: they
        // write to the user folder, where the new file of that name is made
        // and then deleted.
        if (path != "out_dir/x.txt" && acting_on_the_link.count(operation))
            EXPECT_EQ(result, acting_on_the_link.at(operation));
        else
            EXPECT_EQ(result, refused.at(operation));
    }
    // One line per refusal, naming the path and the reason; acting on a link
    // at the end is no refusal.
    const size_t refusals = console.count_holding("WRN", {"leads outside the game's folder"});
    EXPECT_EQ(refusals, 3 * refused.size() - 2 * acting_on_the_link.size()) << channel_lines(console, "WRN");
    // Each names the path it was given ("make_dir" is given the path and "/made").
    const auto refusals_of = [&](const std::string& path) {
        return console.count_holding("WRN", {"\"" + path + "\": a link on the way leads outside the game's folder"}) +
               console.count_holding("WRN", {"\"" + path + "/made\": a link on the way leads outside the game's folder"});
    };
    EXPECT_EQ(refusals_of("out_dir/x.txt"), refused.size());
    EXPECT_EQ(refusals_of("out_file.txt"), refused.size() - acting_on_the_link.size());
    EXPECT_EQ(refusals_of("out_dir"), refused.size() - acting_on_the_link.size());
    EXPECT_EQ(console.count_holding("ERR", {"Cannot open"}), 0u);
    EXPECT_EQ(read_file(outside / "secret.txt"), "secret");
    EXPECT_EQ(read_file(outside / "dir" / "x.txt"), "x");
    EXPECT_FALSE(fs::exists(outside / "dir" / "made"));
    EXPECT_FALSE(fs::exists(outside / "made"));
    EXPECT_FALSE(fs::exists(game / "copied.txt"));
    EXPECT_EQ(read_file(outside / "secret.txt"), "secret") << "a copy onto the link went through it";
    EXPECT_TRUE(fs::is_symlink(game / "out_file.txt"));
    EXPECT_TRUE(fs::is_symlink(game / "out_dir"));
}

// A level file: one layer "props" of a crate (editor id 7) placed as given;
// the unit's type is the level's text of that index ("crate" is 1 of 2).
std::string level_bytes(const float (&position)[3], const float (&rotation)[4], uint32_t type_index = 1) {
    std::string bytes;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto f32 = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    u32(1);
    u32(2);
    bytes += std::string("props\0crate\0", 12);
    u32(1);
    u32(0);
    u32(1);
    u32(type_index);
    u32(7);
    for (float v : position) f32(v);
    for (float v : rotation) f32(v);
    u32(0);
    u32(0);
    return bytes;
}

const char* const levels_game = R"lua(
local damaged = {"nan", "inf", "far", "zero_rotation", "long_rotation", "index"}
function init()
    Level:load("data/levels/sample.level"):destroy()
    for _, name in ipairs(damaged) do
        local ok, message = coroutine.resume(coroutine.create(function()
            Level:load("data/levels/" .. name .. ".level")
        end))
        print("[test] " .. name .. " " .. (ok and "loaded" or tostring(message)))
    end
end
-- Not caught: the frame reports it and the game ends.
function update() Level:load("data/levels/nan.level") end
function render() end
)lua";

// The level's own messages go to the log, not to standard error; placements
// the spawn would refuse are refused by the reader, naming file and unit.
TEST_F(Executable, LevelsWithPlacementsNoWorldHoldsAreRefusedNamingTheFileAndTheUnit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    write_game_file("data/levels/nan.level", level_bytes({nan, 0, 0}, {0, 0, 0, 1}));
    write_game_file("data/levels/inf.level", level_bytes({0, -inf, 0}, {0, 0, 0, 1}));
    write_game_file("data/levels/far.level", level_bytes({0, 0, 1e30f}, {0, 0, 0, 1}));
    write_game_file("data/levels/zero_rotation.level", level_bytes({0, 0, 0}, {0, 0, 0, 0}));
    write_game_file("data/levels/long_rotation.level", level_bytes({0, 0, 0}, {0, 0, 2, 0}));
    write_game_file("data/levels/index.level", level_bytes({0, 0, 0}, {0, 0, 0, 1}, 2));
    write_main(levels_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 255) << errors(run);

    const std::vector<std::string> refusals = console.printed("[test] ");
    ASSERT_EQ(refusals.size(), 6u);
    const char* const names[] = {"nan", "inf", "far", "zero_rotation", "long_rotation"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(refusals[i].rfind(std::string(names[i]) + " ", 0), 0u) << refusals[i];
        // The file as the archive names it, as for a level cut short.
        EXPECT_NE(refusals[i].find("'data\\levels\\" + std::string(names[i]) + ".level'"), std::string::npos)
            << refusals[i];
        EXPECT_NE(refusals[i].find("Unit 0 ('crate', editor id 7) of layer 'props'"), std::string::npos)
            << refusals[i];
    }
    EXPECT_EQ(refusals[5].rfind("index ", 0), 0u) << refusals[5];
    EXPECT_NE(refusals[5].find("Text index 2 outside the string table of 2 in 'data\\levels\\index.level'"),
              std::string::npos)
        << refusals[5];
    EXPECT_GE(console.count_holding("ERR", {"nan.level", "Unit 0 ('crate', editor id 7) of layer 'props'"}), 1u);
    EXPECT_EQ(console.count_holding("ERR", {"Invalid placement"}), 0u);

    EXPECT_EQ(console.count_holding("INF", {"[Level] script loading file: data/levels/sample.level"}), 1u);
    EXPECT_EQ(console.count_holding("INF", {"[Level] script unloading file: data/levels/sample.level"}), 1u);
    EXPECT_EQ(errors(run).find("[Level] script"), std::string::npos) << errors(run);
}

// The sample's heads-up display with both texts' fonts taken out: each text
// is asked for every frame, but its line comes once, naming the object.
TEST_F(Executable, AHudTextWithoutAFontIsReportedOncePerObjectByName) {
    std::string hud = read_file(game / "db/gui/hud.xml");
    for (size_t at; (at = hud.find(" font_s=\"korvel\"")) != std::string::npos;)
        hud.erase(at, std::strlen(" font_s=\"korvel\""));
    write_game_file("db/gui/hud.xml", hud);
    write_main(kvl_test::sample_test_program(read_file(game / "data/lib/main.lua"), "",
                                             "if test_frame == 90 then Application:quit() end"));
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_EQ(console.count_holding("ERR", {"[Text] Cannot render text without font"}), 2u);
    EXPECT_EQ(console.count_holding("ERR", {"[Text] Cannot render text without font", "\"title\""}), 1u);
    EXPECT_EQ(console.count_holding("ERR", {"[Text] Cannot render text without font", "\"count\""}), 1u);
    // The sample's level is loaded and let go on the log only.
    EXPECT_GE(console.count_holding("INF", {"[Level] script loading file: "}), 1u);
    EXPECT_EQ(errors(run).find("[Level] script"), std::string::npos) << errors(run);
}

} // namespace script_files_game_test
