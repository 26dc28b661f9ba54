// The capsule mover's sweeps drawn into the engine's debug lines in a
// running game while the game's "show_collision_mover" flag is on.
#include "../../application/application_fixture.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MoverDebugLines : public kvl_test::ApplicationFixture {};

// Blue move lines (0xFF0000FF) of the sweeps a frame made, counted.
int move_lines() {
    kvl::LineObject3D* lines = kvl::Korvel::line_object(0);
    if (!lines)
        return -1;
    int count = 0;
    for (const auto& thread : lines->thread_lines())
        for (const kvl::LineVertex& vertex : thread.vertices)
            count += vertex.color == 0xFF0000FFu;
    return count / 2;
}

TEST_F(MoverDebugLines, SweepsAreDrawnOnlyWhileTheFlagIsOn) {
    write_game_context();
    write_project_database();
    write_start("data/units/walker.xml", R"(<unit slot="5"><mover name="feet" size="100 100 180"/></unit>)");
    // A walker falling through empty space: every sweep meets nothing and
    // draws its whole move.
    write_program("main", R"(
        function init() walker = World:spawn_unit('walker', Vector3(0, 0, 1000), Rotation()) end
        function update() end
        function render() end)");
    ASSERT_TRUE(start_application());
    application->exec_program("main", "main");
    ASSERT_FALSE(application->run_frame());
    EXPECT_EQ(move_lines(), 0);
    // The flag is read at the end of a frame. A walker of normal quality
    // sweeps down every fifth step at least: a frame of the six after it
    // draws.
    run("Global.show_collision_mover = true");
    ASSERT_FALSE(application->run_frame());
    int drawn = 0;
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_FALSE(application->run_frame());
        drawn += move_lines();
    }
    EXPECT_GT(drawn, 0);
    run("Global.show_collision_mover = false");
    ASSERT_FALSE(application->run_frame());
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_FALSE(application->run_frame());
        EXPECT_EQ(move_lines(), 0);
    }
}

} // namespace
