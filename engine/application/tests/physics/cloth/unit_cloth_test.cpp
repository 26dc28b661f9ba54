// A unit's physics put to rest and woken on real Bullet: a falling crate
// and a falling sheet of cloth stop where they are when the unit freezes,
// the crate and the cloth's simulation come back when it wakes, and only a
// wake that asks for it wakes a sleeping cloth.
#include "../../scene/game_world_fixture.h"
#include "../body_models.h"

#include "physics/bodies/body.h"
#include "physics/cloth/cloth.h"
#include "physics/scene.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/utility/memory/autoptr.h"

#include <gtest/gtest.h>

namespace unit_cloth_test {

using ps3_name_collision::Body;
using ps3_name_collision::Cloth;

class UnitClothTest : public kvl_test::GameWorldFixture {
protected:
    // A 20 cm crate of 10 kg, and beside it, 2 m away, a 20 cm patch of
    // cloth (3 by 3 vertices of 10 cm) in place of a small post, free to
    // leave the post's surroundings. Nothing holds either: both fall.
    void SetUp() override {
        GameWorldFixture::SetUp();
        body_test::BodyMesh post = body_test::box_mesh("post", {-5, -5, -5}, {5, 5, 5});
        post.position = {200, 0, 0};
        write_start("units/flag.korvel",
                    body_test::body_models_bytes({body_test::box_mesh("box", {-10, -10, -10}, {10, 10, 10}), post}));
        write_start("data/objects/flag.xml",
                    R"(<dynamic_object><korvel file="units/flag.korvel" orientation_object="box"/>
                       <object name="box"/><object name="post"/>
                       <body name="crate" template="crate"><object name="box" collision_type="box" mass="10"/></body>
                       <cloth name="flag" object="post" width="10" height="10" distance="10" scale_bounds="100"/>
                       </dynamic_object>)");
        write_start("data/settings/physics_settings.xml",
                    R"(<physics_settings><body_templates><template name="crate"/></body_templates></physics_settings>)");
        start_game();
        start_physics();
        start_world({{"flag", R"(<unit slot="2" object="flag.xml"/>)"}});
        unit = spawn("flag", "Vector3(0, 0, 1000), Rotation()");
        ASSERT_NE(unit, nullptr);
        crate = unit->object_at(0);
        ASSERT_NE(crate, nullptr);
        ASSERT_NE(crate->actor(), nullptr);
        ASSERT_EQ(unit->scene_model()->cloths().size(), 1u);
        cloth = unit->scene_model()->cloths().front();
        ASSERT_TRUE(cloth->has_cloth());
        ASSERT_EQ(cloth->buffers().vertex_count, 9u);
    }
    // The game's frame lets go of the cloth's source accessor at its end;
    // these frames are the world's alone, so it goes here, before the
    // models it reads.
    void TearDown() override {
        kvl::release_all(kvl::deferred_release_list());
        GameWorldFixture::TearDown();
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            frame();
    }
    float sheet_z() const { return cloth->buffers().vertices[0].position.z * 100.0f; }
    float sheet_x() const { return cloth->buffers().vertices[0].position.x * 100.0f; }

    Unit* unit = nullptr;
    Body* crate = nullptr;
    Cloth* cloth = nullptr;
};

TEST_F(UnitClothTest, FreezingStopsTheUnitsBodiesAndClothsAndWakingStartsThemAgain) {
    // A spawned unit's cloth simulates from the start, as its crate does.
    frames(20);
    EXPECT_FALSE(cloth->is_static());
    EXPECT_TRUE(crate->active());
    EXPECT_LT(crate->velocity().z, -100.0f);
    EXPECT_LT(sheet_z(), 995.0f);
    // The two fall apart, far enough not to meet.
    EXPECT_NEAR(sheet_x(), 200.0f, 1.0f);

    unit->freeze_physics();
    // The queue runs once the running step is fetched.
    frame();
    EXPECT_TRUE(cloth->is_static());
    EXPECT_FALSE(crate->active());
    const float crate_z = crate->position().z, cloth_z = sheet_z();
    frames(30);
    EXPECT_FLOAT_EQ(crate->position().z, crate_z);
    EXPECT_FLOAT_EQ(sheet_z(), cloth_z);

    // The cloth asleep as well: a wake that does not ask leaves it so.
    world->physics_scene()->fetch_results();
    cloth->nx_cloth()->putToSleep();
    unit->wake_physics(false);
    frames(10);
    EXPECT_FALSE(cloth->is_static());
    EXPECT_TRUE(cloth->nx_cloth()->isSleeping());
    EXPECT_FLOAT_EQ(sheet_z(), cloth_z);
    EXPECT_TRUE(crate->active());
    EXPECT_LT(crate->position().z, crate_z - 1.0f);

    // Asked, the wake reaches the cloth too, and it falls on.
    unit->wake_physics(true);
    frames(10);
    EXPECT_FALSE(cloth->nx_cloth()->isSleeping());
    EXPECT_LT(sheet_z(), cloth_z - 1.0f);
}

} // namespace unit_cloth_test
