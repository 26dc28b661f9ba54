// "warp_to" on a unit whose model has a dynamic body, on real Bullet: the
// body goes with the unit, teleported, and the physics carries on from
// there (velocities kept).
#include "../scene/game_world_fixture.h"
#include "../physics/body_models.h"

#include "physics/bodies/body.h"
#include "world/unit.h"

#include "korvelx/utility/maths/matrix4.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class UnitWarpTest : public kvl_test::GameWorldFixture {
protected:
    // A 20 cm crate of 10 kg; a fixed ground whose top is at z 0. Neither
    // bounces: with the templates' default restitution (0.4) the crate rises
    // again half a metre, and where a bounce lands it is not the warp's doing.
    void SetUp() override {
        GameWorldFixture::SetUp();
        write_start("units/crate.korvel",
                    body_test::body_models_bytes({body_test::box_mesh("box", {-10, -10, -10}, {10, 10, 10})}));
        write_start("data/objects/crate.xml",
                    R"(<dynamic_object><korvel file="units/crate.korvel" orientation_object="box"/><object name="box"/>
                       <body name="crate" template="crate"><object name="box" collision_type="box" mass="10"/></body>
                       </dynamic_object>)");
        write_start("units/floor.korvel",
                    body_test::body_models_bytes({body_test::box_mesh("ground", {-5000, -5000, -20}, {5000, 5000, 0})}));
        write_start("data/objects/floor.xml",
                    R"(<dynamic_object><korvel file="units/floor.korvel" orientation_object="ground"/><object name="ground"/>
                       <body name="ground" template="ground"><object name="ground" collision_type="box"/></body>
                       </dynamic_object>)");
        write_start("data/settings/physics_settings.xml",
                    R"(<physics_settings><body_templates><template name="ground" fixed="true" restitution="0"/><template name="crate" restitution="0"/></body_templates></physics_settings>)");
        start_game();
        start_physics();
        start_world({{"crate", R"(<unit slot="2" object="crate.xml"/>)"},
                     {"floor", R"(<unit slot="1" object="floor.xml"/>)"}});
        ASSERT_NE(spawn("floor"), nullptr);
    }
};

TEST_F(UnitWarpTest, ACrateWarpedMidFallLandsWhereItWasWarped) {
    Unit* crate = spawn("crate", "Vector3(0, 0, 500), Rotation()");
    ASSERT_NE(crate, nullptr);
    ps3_name_collision::Body* body = crate->object_at(0);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->actor(), nullptr);
    for (int i = 0; i < 20; ++i)
        frame();
    const float falling = body->velocity().z;
    ASSERT_LT(falling, -100.0f);
    ASSERT_LT(body->position().z, 500.0f);

    world_test::run(L, "last:warp_to(Vector3(1000, -600, 300), Rotation())");
    frame();
    // One frame after the warp: the body is there, still falling as fast.
    EXPECT_NEAR(body->position().x, 1000.0f, 0.5f);
    EXPECT_NEAR(body->position().y, -600.0f, 0.5f);
    EXPECT_LT(body->position().z, 300.0f);
    EXPECT_GT(body->position().z, 280.0f);
    EXPECT_LT(body->velocity().z, falling);
    EXPECT_NEAR(crate->transform().translation().x, 1000.0f, 0.5f);

    for (int i = 0; i < 240; ++i)
        frame();
    // At rest on the ground below the warp: half the crate (10 cm) above
    // the ground's top at 0, the two models touching.
    EXPECT_NEAR(body->position().x, 1000.0f, 0.5f);
    EXPECT_NEAR(body->position().y, -600.0f, 0.5f);
    EXPECT_NEAR(body->position().z, 10.0f, 0.2f);
    EXPECT_NEAR(body->velocity().length(), 0.0f, 1.0f);
    const kvl::Vector3 unit_place = crate->transform().translation();
    EXPECT_NEAR(unit_place.x, 1000.0f, 0.5f);
    EXPECT_NEAR(unit_place.y, -600.0f, 0.5f);
    EXPECT_NEAR(unit_place.z, 10.0f, 0.2f);
}

} // namespace
