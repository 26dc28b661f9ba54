// The underlay: its reference camera comes from its scene XML or a script,
// and follows the rendered camera's rotation, projection and height.
#include "../application/application_fixture.h"
#include "object_file.h"

#include "scene/underlay.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/maths/gquat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string two_cameras_file() {
    kvl::Camera first, second;
    first.set_name(kvl::idstring("first"));
    second.set_name(kvl::idstring("second"));
    return kvl::test::write_object_file({{&first, 1}, {&second, 2}});
}

class UnderlayTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context(R"(<scenes><world layer_setup="world"/><scene name="Sky" type="underlay" layer_setup="world"/></scenes>)");
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        write_start("data/objects/cameras.korvel", two_cameras_file());
        write_start("data/scenes/sky.xml", R"(<scene><load_scene file="data/objects/cameras.korvel"/></scene>)");
        write_start("data/scenes/none.xml", R"(<scene/>)");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        auto* object = application->scenes().at(kvl::idstring("Sky")).object;
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->is_a(Underlay::TYPE_ID));
        underlay = static_cast<Underlay*>(object);
    }
    Underlay* underlay = nullptr;
};

TEST_F(UnderlayTest, TheLaterCameraOfTheSceneBecomesTheReferenceAndNilClearsIt) {
    EXPECT_EQ(underlay->reference_camera(), nullptr);
    EXPECT_EQ(run("Sky:load('data/scenes/sky.xml') return Sky:get_object('second') ~= nil"), "true");
    ASSERT_NE(underlay->reference_camera(), nullptr);
    EXPECT_EQ(underlay->reference_camera()->name(), kvl::idstring("second"));
    // A scene without cameras leaves the reference as it was... which the
    // unload has made empty, since the camera went with its file.
    EXPECT_EQ(run("Sky:load('data/scenes/none.xml')"), "nil");
    EXPECT_EQ(underlay->reference_camera(), nullptr);
    EXPECT_EQ(run("c = Sky:create_camera() Sky:set_reference_camera(c) return Sky:loaded()"), "false");
    EXPECT_NE(underlay->reference_camera(), nullptr);
    EXPECT_EQ(run("Sky:set_reference_camera(nil)"), "nil");
    EXPECT_EQ(underlay->reference_camera(), nullptr);
    // A deleted camera reads as none.
    EXPECT_EQ(run("Sky:set_reference_camera(c) Sky:delete_camera(c)"), "nil");
    EXPECT_EQ(underlay->reference_camera(), nullptr);
    EXPECT_EQ(underlay->active_reference_camera(), nullptr);
}

TEST(UnderlayFollow, TurnsWithTheRenderedCameraAndFollowsOnlyItsHeight) {
    kvl::Camera rendered, reference;
    rendered.set_local_transform(
        kvl::Matrix4::from_rotation_position(kvl::GQuat::from_axis_angle({0, 0, 1}, 0.7f), {500, -300, 250}));
    rendered.set_fov(50.0f);
    rendered.set_aspect_ratio(2.0f);
    rendered.set_width_multiplier(0.5f);
    rendered.set_near_range(3.0f);
    rendered.apply_controllers();
    reference.set_local_position({10, 20, 30});
    reference.set_near_range(7.0f);
    reference.set_far_range(90.0f);
    reference.apply_controllers();

    Underlay::follow(reference, rendered);
    reference.apply_controllers();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(reference.world_transform().m[r][c], rendered.world_transform().m[r][c], 1e-6f);
    EXPECT_EQ(reference.position().x, 10.0f);
    EXPECT_EQ(reference.position().y, 20.0f);
    EXPECT_EQ(reference.position().z, 250.0f);
    EXPECT_NEAR(reference.fov(), 50.0f, 1e-4f);
    EXPECT_EQ(reference.aspect_ratio(), 2.0f);
    EXPECT_EQ(reference.width_multiplier(), 0.5f);
    EXPECT_EQ(reference.near_range(), 7.0f);
    EXPECT_EQ(reference.far_range(), 90.0f);
}

} // namespace
