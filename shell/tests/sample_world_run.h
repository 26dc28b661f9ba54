#pragma once
// The sample's own main program run by the executable headless at a forced
// time step of 1/60 s, with a few lines appended: they quit after the frames
// a test needs and, in frame 301, save the reloaded world a second time,
// which frames 303 and 304 load and save a third time. The bodies and units
// the sample logs are read back from the console.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_test_program.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace sample_world_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
namespace fs = std::filesystem;

// The sample's main program, then the test's frame count and second save.
inline std::string sample_run(const std::string& main, int frames, const std::string& extra = "") {
    return kvl_test::sample_test_program(main, "", R"lua(
    if test_frame == 301 then print("[test] saved again " .. tostring(Save:save("save3.sav"))) end
    -- The second save loaded and saved once more, before the world steps.
    if test_frame == 303 then Save:load("save3.sav") end
    if test_frame == 304 then
        print("[test] saved a third time " .. tostring(Save:save("save4.sav")))
        sample_world.find_units()
        sample_world.log_units(304)
    end
    if test_frame == )lua" + std::to_string(frames) +
                                                  R"lua( then Application:quit() end)lua") +
           extra;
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
inline std::vector<Pose> poses(const GameConsole& console, int frame, const std::string& kind) {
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

inline std::string type_of(const std::string& name) { return name.substr(0, name.rfind('_')); }

// The last "[hud] crates pushed N" before the console line `before`, or -1.
inline int pushed_count(const shell_test::GameConsole& console, size_t before) {
    int count = -1;
    const std::string prefix = "[hud] crates pushed ";
    for (size_t i = 0; i < before && i < console.lines().size(); ++i) {
        const std::string& text = console.lines()[i].text;
        if (text.rfind(prefix, 0) == 0)
            count = std::atoi(text.c_str() + prefix.size());
    }
    return count;
}

// The first line that starts with `start`, or the count of lines.
inline size_t line_of(const shell_test::GameConsole& console, const std::string& start) {
    for (size_t i = 0; i < console.lines().size(); ++i)
        if (console.lines()[i].text.rfind(start, 0) == 0)
            return i;
    return console.lines().size();
}

// Under the sanitizer builds a report goes to a game's standard error.
inline void expect_no_sanitizer_report(const std::string& reports) {
    EXPECT_EQ(reports.find("Sanitizer"), std::string::npos) << reports;
    EXPECT_EQ(reports.find("runtime error:"), std::string::npos) << reports;
}

class SampleWorld : public Executable {
protected:
    // Runs the sample for that many frames; the console's lines stay in `console`.
    void run_sample(int frames, const std::string& name = "sample", const std::string& extra = "") {
        write_main(sample_run(read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua"), frames, extra));
        const GameProcess run = start(game_arguments(run_arguments), name);
        console = std::make_unique<GameConsole>();
        connect(*console);
        console->read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
        last_output = output(run);
        expect_no_sanitizer_report(errors(run));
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
    // Given to the game after the usual ones.
    std::vector<std::string> run_arguments;
};

} // namespace sample_world_test
