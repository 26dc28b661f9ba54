// Under the threaded renderer the culling sets change only at the frame's
// synchronisation point, except while the application switches programs:
// what the new program files as it loads is in the sets at once.
#include "../scene/loader_fixture.h"

#include "application/application.h"
#include "culling/culling_manager.h"
#include "world/world.h"

#include <gtest/gtest.h>

namespace {
namespace culling_program_switch_test {

using kvl_test::korvel_model;

class ThreadedCullingSwitchTest : public kvl_test::LoaderFixture {
protected:
    size_t filed() {
        const auto* channel = application->world()->culling_manager().default_set().find_channel(1);
        return channel ? channel->primary.size() : 0;
    }
};

TEST_F(ThreadedCullingSwitchTest, ALoadingProgramFilesAtOnceAndALaterSpawnWaitsForTheFrame) {
    kvl_test::KorvelFile box =
        kvl_test::korvel_file({"root"}, {korvel_model("gfx_a", 6), korvel_model("gfx_b", 6), korvel_model("other", 3)});
    write_start("units/box.korvel", kvl_test::write_korvel_file(box));
    write_start("data/objects/box.xml", R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/>
        <object name="root"/><object name="gfx_a"/><object name="gfx_b"/><object name="other"/></dynamic_object>)");
    write_start("data/units/box.xml", R"(<unit slot="5" object="box.xml"/>)");
    start_game("", "<threaded_renderer value=\"true\"/>");
    ASSERT_NE(application->world(), nullptr);
    CullingManager& manager = application->world()->culling_manager();
    ASSERT_TRUE(manager.object_interface().queued_mode());

    // The program's own code spawns while the switch runs.
    write_program("main", "first = World:spawn_unit('box', Vector3(), Rotation()) "
                          "function init() end function update() end function render() end");
    application->exec_program("main", "main");
    ASSERT_EQ(run("return tostring(first ~= nil)"), "true");
    EXPECT_TRUE(manager.object_interface().commands().empty());
    EXPECT_EQ(filed(), 3u);

    run("second = World:spawn_unit('box', Vector3(), Rotation())");
    EXPECT_EQ(manager.object_interface().commands().size(), 3u);
    EXPECT_EQ(filed(), 3u) << "the render side's sets change only at the synchronisation point";
    EXPECT_FALSE(application->run_frame());
    EXPECT_TRUE(manager.object_interface().commands().empty());
    EXPECT_EQ(filed(), 6u);
}

} // namespace culling_program_switch_test
} // namespace
