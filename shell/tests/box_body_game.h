#pragma once
// Games of 20 cm boxes with bodies, for the physical-effect and water tests:
// the box units (slot 6, one box body of the given mass each, undamped) and
// the game's effects file, then a run of the Lua program to its end, which
// holds when the game ends 0 having said the program's closing line.
#include "executable_fixture.h"
#include "game_console.h"

#include "../../engine/application/tests/physics/body_models.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace box_body_game {

struct BoxUnit {
    std::string name;
    // In kg: a 20 cm box holds 8000 cm^3.
    std::string mass;
};

class BoxBodyGame : public shell_test::Executable {
protected:
    // The box units and "data/effects/<effects_file>".
    void write_box_units(const std::vector<BoxUnit>& boxes, const std::string& effects_file,
                         const std::string& effects) {
        namespace fs = std::filesystem;
        for (const char* folder : {"data/units", "data/objects", "data/effects", "units"})
            fs::create_directories(game / folder);
        write_game_file("units/crate.korvel",
                        body_test::body_models_bytes({body_test::box_mesh("crate", {-10, -10, -10}, {10, 10, 10})}));
        for (const BoxUnit& box : boxes) {
            write_game_file("data/objects/" + box.name + ".xml",
                            std::string(R"(<dynamic_object><korvel file="units/crate.korvel" orientation_object="crate"/>)"
                                        R"(<object name="crate"/><body name="crate_body" lin_damping="0" ang_damping="0">)"
                                        R"(<object name="crate" collision_type="box" mass=")") +
                                box.mass + R"("/></body></dynamic_object>)");
            write_game_file("data/units/" + box.name + ".xml", R"(<unit slot="6" object=")" + box.name + R"(.xml"/>)");
        }
        write_game_file("data/effects/" + effects_file, effects);
    }

    // Runs the game written to its end; its lines stay in `console`.
    void run_to_closing_line(const std::string& closing_line, shell_test::GameConsole& console) {
        const shell_test::GameProcess run = start(game_arguments(), "game");
        connect(console);
        console.read_to_end();
        const std::string log = console.transcript();
        EXPECT_EQ(wait_status(run), 0) << log << errors(run) << output(run);
        EXPECT_GE(console.index_of("INF", closing_line), 0) << log << errors(run) << output(run);
    }
};

} // namespace box_body_game
