// The sample's world through the real executable, headless at a forced
// time step of 1/60 s: the sample's own main program runs, and a few lines
// appended to it quit after the frames a test needs and, in frame 301,
// save the reloaded world a second time, which frames 303 and 304 load and
// save a third time. The bodies the sample logs are
// checked against the level's geometry: crates of 1 m, a ball of 40 cm
// radius, three columns of three crates 110 cm apart.
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace sample_world_test {

constexpr double crate_half = 50.0;
constexpr double ball_radius = 40.0;
// Bodies at rest meet at their models' surfaces, within this many
// centimetres: the skins lie inside the shapes.
constexpr double contact_tolerance = 0.2;
// The level places the pair the walker pushes this far above the ground
// (where grown shapes used to rest); they settle onto it.
constexpr double pushed_pair_lift = 2.0;
// A saved body's place and rotation come back within the save's steps:
// whole centimetres, and quaternion parts in steps of 1.44 / 510, which
// move an axis's parts by up to four such steps.
constexpr double saved_place_step = 0.5;
constexpr double saved_axis_step = 4.0 * 1.44 / 510.0 + 1e-4;

// Saves around the sample's own in frame 300: the old save in frame 130,
// while the pushed crate still moves (and a copy), then a hundred saves of
// the reloaded world in frame 302.
const std::string saves_under_kill = R"lua(
local world_update = update
function update(time, delta)
    world_update(time, delta)
    if test_frame == 130 then
        Save:save("save2.sav")
        Save:save(sample_world.save_file)
        print("[test] old saved")
    elseif test_frame == 302 then
        for i = 1, 100 do Save:save(sample_world.save_file) end
    end
end
)lua";

double half_height(const std::string& name) { return type_of(name) == "ball" ? ball_radius : crate_half; }

// The angle between the body's up axis and the world's, in radians.
double tilt(const Pose& pose) {
    return std::acos(std::clamp(pose.rotation[5], -1.0, 1.0));
}

// The level file, read by the test: version 1, a string table, layers of
// units (name, editor id, place, rotation, data) and the level's data.
struct LevelFileUnit {
    std::string name;
    int32_t editor_id = 0;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{};
};

struct LevelFile {
    std::vector<std::string> layers;
    std::vector<LevelFileUnit> units;
    uint32_t data_count = 0;
};

// False when the bytes are not one whole version 1 level file.
bool read_level(const std::string& bytes, LevelFile& level) {
    size_t at = 0;
    const auto u32 = [&](uint32_t& value) {
        if (at + 4 > bytes.size())
            return false;
        std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return true;
    };
    uint32_t version = 0, count = 0;
    if (!u32(version) || version != 1 || !u32(count))
        return false;
    std::vector<std::string> strings;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            return false;
        strings.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    const auto text = [&](std::string& value) {
        uint32_t index = 0;
        if (!u32(index) || index >= strings.size())
            return false;
        value = strings[index];
        return true;
    };
    uint32_t layers = 0;
    if (!u32(layers))
        return false;
    for (uint32_t l = 0; l < layers; ++l) {
        std::string name;
        uint32_t units = 0;
        if (!text(name) || !u32(units))
            return false;
        level.layers.push_back(name);
        for (uint32_t u = 0; u < units; ++u) {
            LevelFileUnit unit;
            uint32_t id = 0, length = 0;
            if (!text(unit.name) || !u32(id) || at + 28 > bytes.size())
                return false;
            unit.editor_id = int32_t(id);
            std::memcpy(unit.position.data(), bytes.data() + at, 12);
            std::memcpy(unit.rotation.data(), bytes.data() + at + 12, 16);
            at += 28;
            if (!u32(length) || at + length > bytes.size())
                return false;
            at += length;
            level.units.push_back(unit);
        }
    }
    if (!u32(level.data_count))
        return false;
    for (uint32_t d = 0; d < level.data_count; ++d) {
        uint32_t key = 0, length = 0;
        if (!u32(key) || !u32(length) || at + length > bytes.size())
            return false;
        at += length;
    }
    return at == bytes.size();
}

// Every dynamic body sleeps, stands upright and rests on the ground or on
// the top of a body under it where their models touch; none is below the
// ground.
TEST_F(SampleWorld, AfterTwoHundredFortyFramesEveryBodyRestsOnTheGroundOrAnother) {
    run_sample(241);
    const std::vector<Pose> bodies = poses(*console, 240, "body");
    ASSERT_EQ(bodies.size(), 13u) << last_output;
    int crates = 0, balls = 0;
    for (const Pose& body : bodies) {
        const std::string type = type_of(body.name);
        if (type == "ground") {
            EXPECT_EQ(body.position, (std::array<double, 3>{0, 0, 0})) << body.line;
            continue;
        }
        crates += type == "crate";
        balls += type == "ball";
        EXPECT_TRUE(body.asleep) << body.line;
        const double bottom = body.position[2] - half_height(body.name);
        EXPECT_GE(bottom, -contact_tolerance) << body.line;
        if (type == "crate") {
            EXPECT_LT(tilt(body), 0.02) << body.line;
        }
        // Its support: the ground, or the highest body below it whose
        // footprint holds its centre.
        double support = 0.0;
        for (const Pose& other : bodies) {
            if (&other == &body || type_of(other.name) == "ground")
                continue;
            const double reach = type_of(other.name) == "ball" ? 0.0 : crate_half;
            const bool under = std::fabs(other.position[0] - body.position[0]) <= reach &&
                               std::fabs(other.position[1] - body.position[1]) <= reach;
            const double top = other.position[2] + half_height(other.name);
            if (under && other.position[2] < body.position[2])
                support = std::max(support, top);
        }
        EXPECT_NEAR(bottom, support, contact_tolerance) << body.line;
    }
    EXPECT_EQ(crates, 11);
    EXPECT_EQ(balls, 1);
}

// The same run gives the same bodies to the last bit, twice in a row, with
// the physics stepping on its own threads and without.
TEST_F(SampleWorld, TheSameRunGivesTheSamePositionsBitForBit) {
    for (bool threaded : {false, true}) {
        if (threaded)
            set_multithreaded_physics();
        std::vector<std::string> runs[2];
        for (auto& lines : runs) {
            run_sample(241, threaded ? "threaded" : "plain");
            for (const Pose& body : poses(*console, 240, "body"))
                lines.push_back(body.line);
            ASSERT_EQ(lines.size(), 13u) << last_output;
        }
        EXPECT_EQ(runs[0], runs[1]) << (threaded ? "threaded physics" : "physics on the main thread");
    }
}

// The ray from the camera (0, -1600, 1200) through the screen's centre, the
// origin, meets first the crate whose box it enters first among the rested
// stack: the test's own slab test over the level's boxes.
TEST_F(SampleWorld, TheRayOfFrame120HitsTheCrateInFrontAndMovesIt) {
    run_sample(241);
    const std::vector<Pose> before = poses(*console, 119, "body");
    const std::vector<Pose> after = poses(*console, 240, "body");
    ASSERT_EQ(before.size(), 13u) << last_output;
    const std::array<double, 3> eye{0, -1600, 1200};
    const std::array<double, 3> direction{0, 1600, -1200};
    std::string expected;
    double nearest = 1e30;
    for (const Pose& body : before) {
        if (type_of(body.name) != "crate")
            continue;
        double enter = 0.0, leave = 1e30;
        for (int axis = 0; axis < 3; ++axis) {
            const double low = body.position[axis] - crate_half, high = body.position[axis] + crate_half;
            if (direction[axis] == 0.0) {
                if (eye[axis] < low || eye[axis] > high)
                    leave = -1.0;
                continue;
            }
            double t0 = (low - eye[axis]) / direction[axis], t1 = (high - eye[axis]) / direction[axis];
            if (t0 > t1)
                std::swap(t0, t1);
            enter = std::max(enter, t0);
            leave = std::min(leave, t1);
        }
        if (enter <= leave && enter < nearest) {
            nearest = enter;
            expected = body.name;
        }
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_GE(console->index_of("INF", "[world] ray hit " + expected), 0) << last_output;
    const auto find = [&](const std::vector<Pose>& list) {
        return *std::find_if(list.begin(), list.end(), [&](const Pose& p) { return p.name == expected; });
    };
    const Pose was = find(before), is = find(after);
    const double moved = std::hypot(is.position[0] - was.position[0], is.position[1] - was.position[1]);
    EXPECT_GT(moved, 0.5) << was.line << "\n" << is.line;
}

// Each loaded unit is one saved unit of its type at its place, within the
// tolerances; the loaded units are named anew, so they are matched by type
// and place.
void expect_units_back(const std::vector<Pose>& saved_units, const std::vector<Pose>& loaded_units,
                       double place_tolerance, double axis_tolerance) {
    ASSERT_EQ(loaded_units.size(), saved_units.size());
    std::vector<bool> matched(saved_units.size(), false);
    for (const Pose& unit : loaded_units) {
        bool found = false;
        for (size_t i = 0; i < saved_units.size() && !found; ++i) {
            const Pose& was = saved_units[i];
            if (matched[i] || type_of(was.name) != type_of(unit.name))
                continue;
            bool same = true;
            for (int k = 0; k < 3; ++k)
                same = same && std::fabs(unit.position[k] - was.position[k]) <= place_tolerance;
            for (int k = 0; k < 6; ++k)
                same = same && std::fabs(unit.rotation[k] - was.rotation[k]) <= axis_tolerance;
            if (same)
                matched[i] = found = true;
        }
        EXPECT_TRUE(found) << unit.line;
    }
}

// The units logged in frame 302, after the load, are those of frame 300 with
// their types, places and rotations, within the save's steps. A save packs
// places and rotations into steps, so the save of the loaded world (frame
// 301) is the first save's world rounded to them; loaded and saved once
// more before the world steps, it comes back within 1e-5 and saves to the
// same bytes: save(load(save)) is a fixed point.
TEST_F(SampleWorld, SaveAndLoadBringEveryUnitBack) {
    run_sample(305);
    const std::vector<Pose> saved_units = poses(*console, 300, "unit");
    ASSERT_EQ(saved_units.size(), 13u) << last_output;
    expect_units_back(saved_units, poses(*console, 302, "unit"), saved_place_step + 1e-3, saved_axis_step);
    expect_units_back(poses(*console, 302, "unit"), poses(*console, 304, "unit"), 1e-5, 1e-5);

    EXPECT_GE(console->index_of("INF", "[test] saved again true"), 0) << last_output;
    EXPECT_GE(console->index_of("INF", "[test] saved a third time true"), 0) << last_output;
    EXPECT_FALSE(saved("save1.sav").empty());
    const fs::path again = saved("save3.sav"), third = saved("save4.sav");
    ASSERT_FALSE(again.empty());
    ASSERT_FALSE(third.empty());
    const std::string second_save = read_file(again);
    EXPECT_GT(second_save.size(), 13u * 40u);
    EXPECT_EQ(read_file(third), second_save);
}

// The sample's level file holds one layer of the ground at the origin, the
// three columns of three crates 110 cm apart whose lowest bottoms are 2 m up,
// the ball on the middle column and two crates 110 cm apart standing on the
// ground 2 m in front of the stack, right of its middle, all upright and without editor ids; the
// sample's level builder writes it byte for byte.
TEST_F(SampleWorld, TheLevelFileHoldsTheStackAndItsBuilderWritesIt) {
    const std::string committed = read_file(fs::path(KVL_SAMPLE_DIR) / "data/levels/sample.level");
    LevelFile level;
    ASSERT_TRUE(read_level(committed, level));
    EXPECT_EQ(level.layers, std::vector<std::string>{"sample"});
    EXPECT_EQ(level.data_count, 0u);
    std::vector<std::pair<std::string, std::array<float, 3>>> expected{{"ground", {0, 0, 0}}};
    for (float x : {-110.0f, 0.0f, 110.0f})
        for (float z : {250.0f, 360.0f, 470.0f})
            expected.push_back({"crate", {x, 0, z}});
    expected.push_back({"ball", {0, 0, 200 + 3 * 110 + 40}});
    // The pair the walker pushes, just above the ground.
    for (float x : {65.0f, 175.0f})
        expected.push_back({"crate", {x, -200, crate_half + pushed_pair_lift}});
    ASSERT_EQ(level.units.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(level.units[i].name, expected[i].first) << i;
        EXPECT_EQ(level.units[i].position, expected[i].second) << i;
        EXPECT_EQ(level.units[i].rotation, (std::array<float, 4>{0, 0, 0, 1})) << i;
        EXPECT_EQ(level.units[i].editor_id, -1) << i;
    }

    write_main(R"lua(local sample_level = require("sample_level")
function init()
    World:load("data/worlds/sample.xml")
    sample_level.build("built.level")
end
function update() Application:quit() end
function render() end
)lua");
    const GameProcess run = start(quick_arguments(), "builder");
    ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
    const fs::path built = saved("built.level");
    ASSERT_FALSE(built.empty()) << output(run);
    EXPECT_EQ(read_file(built), committed);
}

// A game killed at a random instant while it saves leaves the save as it
// was before a save or after one, never part of one: the file is absent
// (killed before the first), or byte for byte the old save of frame 130, the
// sample's save of frame 300 or the save of the reloaded world in frame 302,
// each taken from whole runs. Twenty kills in four shares of five, each
// share with a random sequence of its own, so that one share stays well
// within a test's time under the sanitizers.
class SampleWorldKills : public SampleWorld, public testing::WithParamInterface<int> {};

TEST_P(SampleWorldKills, AKillDuringASaveLeavesTheOldSaveOrTheNew) {
    run_sample(300, "new", saves_under_kill);
    const fs::path file = saved("save1.sav");
    ASSERT_FALSE(file.empty()) << last_output;
    const std::string old_save = read_file(saved("save2.sav"));
    const std::string new_save = read_file(file);
    run_sample(303, "later", saves_under_kill);
    const std::string later_save = read_file(file);
    ASSERT_FALSE(old_save.empty());
    ASSERT_TRUE(old_save != new_save) << "the old save must differ from the new";

    std::mt19937 random(104 + GetParam());
    int outcomes[4] = {0, 0, 0, 0};
    for (int run = 0; run < 5; ++run) {
        fs::remove(file);
        write_main(sample_run(read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua"), 320, saves_under_kill));
        const GameProcess game_run = start(game_arguments(), "killed");
        GameConsole watch;
        connect(watch);
        ASSERT_TRUE(watch.wait_for("INF", "[test] old saved")) << errors(game_run);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2500000));
        kill(game_run.pid, SIGKILL);
        wait_status(game_run);
        if (!fs::exists(file)) {
            ++outcomes[0];
            continue;
        }
        const std::string left = read_file(file);
        const int kind = left == old_save ? 1 : left == new_save ? 2 : left == later_save ? 3 : -1;
        ASSERT_NE(kind, -1) << "run " << run << ": a save of " << left.size() << " bytes matches no whole save";
        ++outcomes[kind];
    }
    std::printf("kills left: none %d, old %d, new %d, reloaded %d\n", outcomes[0], outcomes[1], outcomes[2],
                outcomes[3]);
}

INSTANTIATE_TEST_SUITE_P(Shares, SampleWorldKills, testing::Range(0, 4));

// The sample as a player starts it: its own program with no forced step of
// the test's; the count of pushed crates in frame 330, and the game quits.
const char* const plain_count = R"lua(
local plain_update, plain_frame = update, 0
function update(time, delta)
    plain_update(time, delta)
    plain_frame = plain_frame + 1
    if plain_frame == 330 then
        print("[test] crates " .. require("sample_crates").count)
        Application:quit()
    end
end
)lua";

// Two plain runs count the same pushed crates, the count the ranking board
// got in frame 300; neither logs an error line.
TEST_F(SampleWorld, TwoPlainRunsCountTheSamePushedCrates) {
    std::vector<double> counts;
    for (const char* name : {"plain1", "plain2"}) {
        write_main(read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua") + plain_count);
        const GameProcess run = start(game_arguments(), name);
        console = std::make_unique<GameConsole>();
        connect(*console);
        console->read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
        const std::vector<double> count = kvl_test::test_line(console->lines(), "crates");
        ASSERT_EQ(count.size(), 1u) << output(run);
        counts.push_back(count[0]);
        for (const auto& line : console->lines()) EXPECT_NE(line.channel, "ERR") << name << ": " << line.text;
        bool ranked = false;
        for (const auto& line : console->lines())
            ranked = ranked || (line.text.rfind("[ranking] ", 0) == 0 &&
                                line.text.find(" " + std::to_string(int(count[0])) + ", kept by the board") !=
                                    std::string::npos);
        EXPECT_TRUE(ranked) << name << output(run);
    }
    EXPECT_EQ(counts[0], counts[1]);
}

} // namespace sample_world_test
