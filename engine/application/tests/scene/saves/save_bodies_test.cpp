// Saved games of units with bodies in Bullet, on a started game: the bodies'
// poses and velocities come back within their quantisation steps.
#include "../game_world_fixture.h"

#include "application/application.h"
#include "physics/bodies/body.h"
#include "physics/physicssettings.h"
#include "scene/saves/save.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "../../../../korvelx/tests/files/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kvl_test::korvel_model;

class SaveBodiesTest : public kvl_test::GameWorldFixture {
protected:
    void start() {
        kvl_test::KorvelFile box = kvl_test::korvel_file({"root"}, {korvel_model("gfx_a", 6)});
        write_start("units/box.korvel", kvl_test::write_korvel_file(box));
        write_start("data/objects/hull.xml",
                    R"(<dynamic_object><korvel file="units/box.korvel" orientation_object="root"/>
                       <object name="root"/><object name="gfx_a"/>
                       <body name="hull" mass="10"><object name="gfx_a" collision_type="box"/></body></dynamic_object>)");
        write_start("data/settings/physics_settings.xml",
                    R"(<physics_settings><body_templates><template name="ball"/></body_templates></physics_settings>)");
        start_game();
        start_physics();
        start_world({{"hull", R"(<unit slot="6" object="hull.xml"><network sync="bodies"/></unit>)"}});
        world->set_gravity(kvl::Vector3(0.0f, 0.0f, 0.0f));
        application->save()->push(L);
        lua_setglobal(L, "Save");
    }
};

struct Expected {
    kvl::Vector3 position;
    kvl::GQuat rotation;
    kvl::Vector3 velocity;
    kvl::Vector3 angular;
};

TEST_F(SaveBodiesTest, BodiesComeBackWithinTheirSteps) {
    start();
    Unit* first = spawn("hull", "Vector3(120.3, -40.7, 500.2), Rotation(0, 0, 0.6, 0.8)");
    Unit* second = spawn("hull", "Vector3(-800.6, 300.1, 20.9), Rotation()");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ps3_name_collision::Body* bodies[2] = {first->object_at(0), second->object_at(0)};
    ASSERT_NE(bodies[0], nullptr);
    ASSERT_NE(bodies[1], nullptr);
    ASSERT_NE(bodies[0]->actor(), nullptr);
    frame();
    bodies[0]->set_velocity(kvl::Vector3(123.0f, -456.0f, 78.0f));
    bodies[0]->set_angular_velocity(kvl::Vector3(1.23f, -0.5f, 2.0f));
    bodies[1]->set_velocity(kvl::Vector3(-3.0f, 0.0f, 999.0f));
    frame();
    frame();
    Expected expected[2];
    for (int i = 0; i < 2; ++i)
        expected[i] = {bodies[i]->position(), bodies[i]->rotation(), bodies[i]->velocity(),
                       bodies[i]->angular_velocity()};
    ASSERT_GT(std::fabs(expected[0].velocity.y), 100.0f) << "the body moves";

    ASSERT_EQ(world_test::eval(L, "Save:save('save3.sav')"), "true");
    // The bodies move on before the load.
    for (int i = 0; i < 10; ++i)
        frame();
    ASSERT_EQ(world_test::eval(L, "Save:load('save3.sav')"), "true");
    EXPECT_EQ(world->unit_manager().slot_units(6).size(), 2u);
    application->save()->update(L);

    const std::vector<Unit*>& back = world->unit_manager().slot_units(6);
    ASSERT_EQ(back.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        ps3_name_collision::Body* body = back[static_cast<size_t>(i)]->object_at(0);
        ASSERT_NE(body, nullptr);
        // Units come back in the order they were saved.
        const Expected& want = expected[i];
        const kvl::Vector3 p = body->position();
        EXPECT_LE(std::fabs(p.x - want.position.x), 0.5f) << i;
        EXPECT_LE(std::fabs(p.y - want.position.y), 0.5f) << i;
        EXPECT_LE(std::fabs(p.z - want.position.z), 0.5f) << i;
        const kvl::Vector3 v = body->velocity();
        EXPECT_LE(std::fabs(v.x - want.velocity.x), 5.0f) << i;
        EXPECT_LE(std::fabs(v.y - want.velocity.y), 5.0f) << i;
        EXPECT_LE(std::fabs(v.z - want.velocity.z), 5.0f) << i;
        const kvl::Vector3 w = body->angular_velocity();
        EXPECT_LE(std::fabs(w.x - want.angular.x), 0.05f + 1e-4f) << i;
        EXPECT_LE(std::fabs(w.y - want.angular.y), 0.05f + 1e-4f) << i;
        EXPECT_LE(std::fabs(w.z - want.angular.z), 0.05f + 1e-4f) << i;
        const kvl::GQuat q = body->rotation();
        const float dot = q.x * want.rotation.x + q.y * want.rotation.y + q.z * want.rotation.z + q.w * want.rotation.w;
        const float s = dot < 0.0f ? -1.0f : 1.0f;
        EXPECT_LE(std::fabs(s * q.x - want.rotation.x), 1.44f / 510.0f + 1e-4f) << i;
        EXPECT_LE(std::fabs(s * q.y - want.rotation.y), 1.44f / 510.0f + 1e-4f) << i;
        EXPECT_LE(std::fabs(s * q.z - want.rotation.z), 1.44f / 510.0f + 1e-4f) << i;
        EXPECT_LE(std::fabs(s * q.w - want.rotation.w), 1.44f / 510.0f + 1e-4f) << i;
        EXPECT_TRUE(body->enabled()) << i;
    }
}

} // namespace
