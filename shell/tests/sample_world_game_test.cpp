// The sample's world through the real executable, headless at a forced
// time step of 1/60 s: the sample's own main program runs, and a few lines
// appended to it quit after the frames a test needs and, in frame 301,
// save the reloaded world a second time. The bodies the sample logs are
// checked against the level's geometry: crates of 1 m, a ball of 40 cm
// radius, three columns of three crates 110 cm apart.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sample_world_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
namespace fs = std::filesystem;

constexpr double crate_half = 50.0;
constexpr double ball_radius = 40.0;
// The skin of the sample's physics settings, in centimetres: two touching
// bodies keep a skin each.
constexpr double skin = 1.0;
constexpr double contact_gap = 2.0 * skin;
// A saved body's place and rotation come back within the save's steps:
// whole centimetres, and quaternion parts in steps of 1.44 / 510, which
// move an axis's parts by up to four such steps.
constexpr double saved_place_step = 0.5;
constexpr double saved_axis_step = 4.0 * 1.44 / 510.0 + 1e-4;

// The sample's main program, then the test's frame count and second save.
std::string sample_run(const std::string& main, int frames) {
    return main + R"lua(
local sample_init, sample_update = init, update
local test_frame = 0
function init()
    Application:set_forced_timestep(1 / 60)
    sample_init()
end
function update(time, delta)
    sample_update(time, delta)
    test_frame = test_frame + 1
    if test_frame == 301 then print("[test] saved again " .. tostring(Save:save("sample_world_again.sav"))) end
    if test_frame == )lua" + std::to_string(frames) +
           R"lua( then Application:quit() end
end
)lua";
}

struct Pose {
    std::string name;
    std::array<double, 3> position{};
    // The rotation's x and z axes.
    std::array<double, 6> rotation{};
    bool asleep = false;
    std::string line;
};

// "[world] frame N body|unit NAME [TYPE] x y z, x axis, z axis [asleep|awake]".
std::vector<Pose> poses(const GameConsole& console, int frame, const std::string& kind) {
    std::vector<Pose> found;
    const std::string prefix = "[world] frame " + std::to_string(frame) + " " + kind + " ";
    for (const auto& line : console.lines()) {
        const size_t at = line.text.find(prefix);
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.text.substr(at + prefix.size()));
        Pose pose;
        in >> pose.name;
        if (kind == "unit") {
            std::string type;
            in >> type;
        }
        for (double& v : pose.position)
            in >> v;
        for (double& v : pose.rotation)
            in >> v;
        if (kind == "body") {
            std::string state;
            in >> state;
            pose.asleep = state == "asleep";
        }
        if (in.fail())
            continue;
        pose.line = line.text.substr(at);
        found.push_back(pose);
    }
    return found;
}

std::string type_of(const std::string& name) { return name.substr(0, name.rfind('_')); }

double half_height(const std::string& name) { return type_of(name) == "ball" ? ball_radius : crate_half; }

// The angle between the body's up axis and the world's, in radians.
double tilt(const Pose& pose) {
    return std::acos(std::clamp(pose.rotation[5], -1.0, 1.0));
}

class SampleWorld : public Executable {
protected:
    // Runs the sample for that many frames; the console's lines stay in `console`.
    void run_sample(int frames, const std::string& name = "sample") {
        write_main(sample_run(read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua"), frames));
        const GameProcess run = start(game_arguments(), name);
        console = std::make_unique<GameConsole>();
        connect(*console);
        console->read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
        last_output = output(run);
    }
    void set_multithreaded_physics() {
        std::string context = read_file(game / "context.xml");
        const std::string physics = "<physics ";
        const size_t at = context.find(physics);
        ASSERT_NE(at, std::string::npos);
        context.insert(at + physics.size(), "multithreaded=\"true\" ");
        write_game_file("context.xml", context);
    }
    fs::path saved(const std::string& file) const {
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().filename() == file)
                return entry.path();
        return {};
    }

    std::unique_ptr<GameConsole> console;
    std::string last_output;
};

// Every dynamic body sleeps, stands upright and rests on the ground or on
// the top of a body under it, within the skin; none is below the ground.
TEST_F(SampleWorld, AfterTwoHundredFortyFramesEveryBodyRestsOnTheGroundOrAnother) {
    run_sample(241);
    const std::vector<Pose> bodies = poses(*console, 240, "body");
    ASSERT_EQ(bodies.size(), 11u) << last_output;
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
        EXPECT_GE(bottom, -skin) << body.line;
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
        EXPECT_NEAR(bottom, support, contact_gap + 0.1) << body.line;
    }
    EXPECT_EQ(crates, 9);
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
            ASSERT_EQ(lines.size(), 11u) << last_output;
        }
        EXPECT_EQ(runs[0], runs[1]) << (threaded ? "threaded physics" : "physics on the main thread");
    }
}

// The ray from the camera (0, -1040, 780) through the screen's centre, the
// origin, meets first the crate whose box it enters first among the rested
// stack: the test's own slab test over the level's boxes.
TEST_F(SampleWorld, TheRayOfFrame120HitsTheCrateInFrontAndMovesIt) {
    run_sample(241);
    const std::vector<Pose> before = poses(*console, 119, "body");
    const std::vector<Pose> after = poses(*console, 240, "body");
    ASSERT_EQ(before.size(), 11u) << last_output;
    const std::array<double, 3> eye{0, -1040, 780};
    const std::array<double, 3> direction{0, 1040, -780};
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

// The units logged in frame 302, after the load, are those of frame 300 with
// their types, places and rotations, within the save's steps.
TEST_F(SampleWorld, SaveAndLoadBringEveryUnitBack) {
    run_sample(303);
    const std::vector<Pose> saved_units = poses(*console, 300, "unit");
    const std::vector<Pose> loaded_units = poses(*console, 302, "unit");
    ASSERT_EQ(saved_units.size(), 11u) << last_output;
    ASSERT_EQ(loaded_units.size(), 11u) << last_output;
    // Each loaded unit is one saved unit of its type at its place; the
    // loaded units are named anew, so they are matched by type and place.
    std::vector<bool> matched(saved_units.size(), false);
    for (const Pose& unit : loaded_units) {
        bool found = false;
        for (size_t i = 0; i < saved_units.size() && !found; ++i) {
            const Pose& was = saved_units[i];
            if (matched[i] || type_of(was.name) != type_of(unit.name))
                continue;
            bool same = true;
            for (int k = 0; k < 3; ++k)
                same = same && std::fabs(unit.position[k] - was.position[k]) <= saved_place_step + 1e-3;
            for (int k = 0; k < 6; ++k)
                same = same && std::fabs(unit.rotation[k] - was.rotation[k]) <= saved_axis_step;
            if (same)
                matched[i] = found = true;
        }
        EXPECT_TRUE(found) << unit.line;
    }
    EXPECT_GE(console->index_of("INF", "[test] saved again true"), 0) << last_output;
    EXPECT_FALSE(saved("sample_world.sav").empty());
    EXPECT_FALSE(saved("sample_world_again.sav").empty());
}

} // namespace sample_world_test
