// Saved games whose values no world holds, in the running game: a save the
// game wrote of three grounds is damaged one value at a time (a place that is
// NaN, infinite or 1e30 away, a rotation of length 0 or 1.1, a unit type past
// the save's names), and each copy asked for by the game's own program is
// refused when asked for, with the world's units left as they were. The save
// as written loads, replacing them.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace damaged_saves_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
namespace fs = std::filesystem;

// The grounds' places; each is found in the save by its twelve bytes.
const float places[3][3] = {{1234.5f, -250.25f, 7.75f}, {-3000.5f, 4000.25f, 12.5f}, {250.75f, 6000.5f, -40.25f}};

// Written by the harness in front of the program: whether it writes the
// good save or loads the damaged ones (named in `damaged`).
const char* const saves_game = R"lua(
local places = {Vector3(1234.5, -250.25, 7.75), Vector3(-3000.5, 4000.25, 12.5), Vector3(250.75, 6000.5, -40.25)}
local grounds = {}
local frame = 0

-- Every unit with a body in the world.
local function world_units()
    local found, seen = {}, {}
    for _, body in ipairs(World:find_bodies("sphere", Vector3(0, 0, 0), 100000)) do
        local unit = body:unit()
        if unit ~= nil and not seen[unit] then
            seen[unit] = true
            found[#found + 1] = unit
        end
    end
    return found
end

-- The world's unit count, then each spawned ground's place or "gone".
local function world()
    local parts = {tostring(#world_units())}
    for _, unit in ipairs(grounds) do
        if unit:alive() then
            local p = unit:get_objects("*")[1]:position()
            parts[#parts + 1] = string.format("%.3f %.3f %.3f", p.x, p.y, p.z)
        else
            parts[#parts + 1] = "gone"
        end
    end
    return table.concat(parts, ", ")
end

function init()
    World:load("data/worlds/sample.xml")
    for i, place in ipairs(places) do grounds[i] = World:spawn_unit("ground", place, Rotation()) end
end

-- A load is asked for in one frame and carried out at the start of the next.
function update()
    frame = frame + 1
    if writing then
        if frame == 2 then
            print("[test] saved " .. tostring(Save:save("save0.sav")))
            Application:quit()
        end
        return
    end
    if frame == 1 then
        print("[test] before " .. world())
        return
    end
    local case = math.floor(frame / 2)
    if case > #damaged + 1 then
        Application:quit()
        return
    end
    local name = damaged[case] or "save0.sav"
    if frame % 2 == 0 then
        print("[test] load " .. name .. " " .. tostring(Save:load(name)))
    else
        print("[test] after " .. name .. " " .. world())
    end
end
function render() end
)lua";

uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void set_floats(std::string& bytes, size_t at, std::initializer_list<float> values) {
    for (float f : values) {
        std::memcpy(&bytes[at], &f, 4);
        at += 4;
    }
}

class DamagedSaves : public Executable {
protected:
    // Runs the program with `head` in front of it; the console's lines stay in `console`.
    void run(const std::string& head, const std::string& name) {
        write_main(head + saves_game);
        const GameProcess game_run = start(game_arguments(), name);
        console = std::make_unique<GameConsole>();
        connect(*console);
        console->read_to_end();
        ASSERT_EQ(wait_status(game_run), 0) << errors(game_run) << output(game_run);
    }
    fs::path saved(const std::string& file) const {
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().filename() == file)
                return entry.path();
        return {};
    }

    std::unique_ptr<GameConsole> console;
};

TEST_F(DamagedSaves, EachValueNoWorldHoldsIsRefusedWhenAskedForAndTheWorldStays) {
    ASSERT_NO_FATAL_FAILURE(run("writing = true\n", "writer"));
    ASSERT_EQ(console->printed("[test] saved "), std::vector<std::string>{"true"});
    const fs::path good_file = saved("save0.sav");
    ASSERT_FALSE(good_file.empty());
    const std::string good = read_file(good_file);

    // Version 2, the string table's offset, the unit count, then the records:
    // identity (4), name index (2), the place (12) and the rotation (16).
    ASSERT_EQ(u32_at(good, 0), 2u);
    ASSERT_EQ(u32_at(good, 8), 3u);
    size_t pose[3];
    for (int i = 0; i < 3; ++i) {
        pose[i] = good.find(std::string(reinterpret_cast<const char*>(places[i]), 12));
        ASSERT_NE(pose[i], std::string::npos) << "ground " << i;
    }
    const uint32_t num_strings = u32_at(good, u32_at(good, 4));
    ASSERT_LT(num_strings, 0x10000u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        // The reason the refusal gives.
        const char* why;
    } cases[] = {
        {"NaN place", [&](std::string& s) { set_floats(s, pose[0], {nan}); }, "Unit record 0: position out of range"},
        {"infinite place", [&](std::string& s) { set_floats(s, pose[1] + 4, {inf}); }, "Unit record 1: position out of range"},
        {"minus infinite place", [&](std::string& s) { set_floats(s, pose[2] + 8, {-inf}); }, "Unit record 2: position out of range"},
        {"1e30 place", [&](std::string& s) { set_floats(s, pose[0] + 4, {1e30f}); }, "Unit record 0: position out of range"},
        {"zero rotation", [&](std::string& s) { set_floats(s, pose[1] + 12, {0.0f, 0.0f, 0.0f, 0.0f}); }, "Unit record 1: rotation not a unit quaternion"},
        {"rotation of length 1.1", [&](std::string& s) { set_floats(s, pose[2] + 12, {0.0f, 0.0f, 0.0f, 1.1f}); }, "Unit record 2: rotation not a unit quaternion"},
        {"unit type past the names",
         [&](std::string& s) {
             const uint16_t index = static_cast<uint16_t>(num_strings);
             std::memcpy(&s[pose[1] - 2], &index, 2);
         },
         "Unit name index"},
    };
    std::string names;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string bytes = good;
        cases[i].damage(bytes);
        ASSERT_NE(bytes, good) << cases[i].what;
        const std::string name = "save" + std::to_string(i + 1) + ".sav";
        std::ofstream(good_file.parent_path() / name, std::ios::binary) << bytes;
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }

    ASSERT_NO_FATAL_FAILURE(run("writing = false\ndamaged = {" + names + "}\n", "reader"));
    const std::vector<std::string> before = console->printed("[test] before ");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].rfind("3, ", 0), 0u) << before[0];
    EXPECT_EQ(before[0].find("gone"), std::string::npos) << before[0];
    const std::vector<std::string> loads = console->printed("[test] load ");
    const std::vector<std::string> afters = console->printed("[test] after ");
    ASSERT_EQ(loads.size(), std::size(cases) + 1);
    ASSERT_EQ(afters.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string name = "save" + std::to_string(i + 1) + ".sav";
        EXPECT_EQ(loads[i], name + " false");
        EXPECT_EQ(afters[i], name + " " + before[0]);
        EXPECT_EQ(console->count_holding("WRN", {"[Save] File is corrupt " + name}), 1u);
        EXPECT_EQ(console->count_holding("WRN", {"[Save] File is corrupt " + name, cases[i].why}), 1u);
        EXPECT_EQ(console->count_holding("ERR", {name}), 0u);
    }
    EXPECT_EQ(console->count_holding("ERR", {"Invalid placement"}), 0u);
    // The save as written replaces the spawned grounds with its own three.
    EXPECT_EQ(loads.back(), "save0.sav true");
    EXPECT_EQ(afters.back(), "save0.sav 3, gone, gone, gone");
}

} // namespace damaged_saves_game_test
