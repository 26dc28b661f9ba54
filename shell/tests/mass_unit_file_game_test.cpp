// Mass unit files in the running game: a script places pooled crates through
// the MassUnitManager global, saves them, lists the file, deletes them and
// loads them back with an offset and a rename. The file's bytes are read by
// the test itself, field by field.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const mass_unit_game = R"lua(
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return ok and "ok" or tostring(message)
end
-- Sorted by x: the manager keeps its records in an order of its own.
local function positions(name)
    local text = ""
    local list = MassUnitManager:unit_positions(name)
    table.sort(list, function(a, b) return a.x < b.x end)
    for _, p in ipairs(list) do
        text = text .. string.format(" (%g %g %g)", p.x, p.y, p.z)
    end
    return text
end
local frame = 0
function init()
    World:load("data/worlds/sample.xml")
end
function update()
    frame = frame + 1
    if frame == 2 then
        print("[mass] can spawn " .. tostring(MassUnitManager:can_spawn_unit("pooled_crate")) .. " "
              .. tostring(MassUnitManager:can_spawn_unit("crate")))
        MassUnitManager:spawn_unit("pooled_crate", Vector3(100, 0, 0), Rotation())
        MassUnitManager:spawn_unit("pooled_crate", Vector3(300, 200, 0), Rotation())
        MassUnitManager:spawn_unit("pooled_crate", Vector3(-500, 0, 50), Rotation())
        print("[mass] placed" .. positions("pooled_crate"))
        MassUnitManager:save("data/placed.mu")
        local names = MassUnitManager:list("data/placed.mu")
        print("[mass] list " .. #names .. " " .. tostring(names[1]))
        MassUnitManager:delete_all_units()
        print("[mass] deleted" .. positions("pooled_crate"))
        MassUnitManager:load("data/placed.mu", Vector3(0, 0, 1000))
        print("[mass] loaded" .. positions("pooled_crate"))
        MassUnitManager:delete_all_units()
        MassUnitManager:load("data/placed.mu", nil, {pooled_crate = "pooled_ball"})
        print("[mass] renamed" .. positions("pooled_crate") .. " |" .. positions("pooled_ball"))
        print("[mass] list missing " .. #MassUnitManager:list("data/nothing.mu"))
        print("[mass] bad load " .. fails(function() MassUnitManager:load("data/placed.mu", 3) end))
        Application:quit()
    end
end
function render() end
)lua";

uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

float f32_at(const std::string& bytes, size_t at) {
    const uint32_t raw = u32_at(bytes, at);
    float value = 0;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

TEST_F(Executable, ScriptsSaveListAndLoadMassUnitFiles) {
    write_game_file("data/units/pooled_crate.xml",
                    R"(<unit slot="5" object="crate.xml"><mass method="pool" in="1000" out="2000"/></unit>)");
    write_game_file("data/units/pooled_ball.xml",
                    R"(<unit slot="5" object="ball.xml"><mass method="pool" in="1000" out="2000"/></unit>)");
    write_main(mass_unit_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);

    for (const char* expected :
         {"[mass] can spawn true false", "[mass] placed (-500 0 50) (100 0 0) (300 200 0)", "[mass] list 1 pooled_crate",
          "[mass] deleted", "[mass] loaded (-500 0 1050) (100 0 1000) (300 200 1000)",
          "[mass] renamed | (-500 0 50) (100 0 0) (300 200 0)", "[mass] list missing 0"})
        EXPECT_GE(console.index_of("INF", expected), 0) << expected << "\n" << console.transcript();
    bool refused = false;
    for (const auto& line : console.lines())
        if (line.text.rfind("[mass] bad load ", 0) == 0) {
            refused = true;
            EXPECT_NE(line.text.find("load"), std::string::npos) << line.text;
            EXPECT_NE(line.text, "[mass] bad load ok");
        }
    EXPECT_TRUE(refused) << console.transcript();

    // The one file: magic, version 3, one block "pooled_crate" with its pool
    // count and three units of position and identity rotation.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename() == "placed.mu") found.push_back(entry.path());
    ASSERT_EQ(found.size(), 1u);
    const std::string bytes = read_file(found[0]);
    const std::string name = "pooled_crate";
    ASSERT_EQ(bytes.size(), 8 + name.size() + 1 + 4 + 4 + 3 * 28);
    EXPECT_EQ(u32_at(bytes, 0), 0xABCDEF00u);
    EXPECT_EQ(u32_at(bytes, 4), 3u);
    EXPECT_EQ(bytes.substr(8, name.size() + 1), name + std::string(1, '\0'));
    size_t at = 8 + name.size() + 1;
    // Every unit lies within 1.3 x out (2600) of the first centre.
    EXPECT_EQ(u32_at(bytes, at), 3u);
    EXPECT_EQ(u32_at(bytes, at + 4), 3u);
    at += 8;
    std::vector<std::vector<float>> units;
    for (int unit = 0; unit < 3; ++unit) {
        units.emplace_back();
        for (int field = 0; field < 7; ++field, at += 4)
            units.back().push_back(f32_at(bytes, at));
    }
    std::sort(units.begin(), units.end());
    const std::vector<std::vector<float>> expected = {
        {-500, 0, 50, 0, 0, 0, 1}, {100, 0, 0, 0, 0, 0, 1}, {300, 200, 0, 0, 0, 0, 1}};
    for (size_t unit = 0; unit < 3; ++unit)
        for (size_t field = 0; field < 7; ++field)
            EXPECT_NEAR(units[unit][field], expected[unit][field], 1e-3) << unit << " " << field;
}

} // namespace
