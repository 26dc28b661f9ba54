// Constraints of units in a started game with Bullet: the world's manager,
// the object file's constraints node, joints that hold under gravity, and
// constraint states through a saved game.
#include "../../scene/game_world_fixture.h"
#include "../body_models.h"

#include "application/application.h"
#include "physics/bodies/body.h"
#include "physics/constraints/constraintmanager.h"
#include "physics/scene.h"
#include "scene/models/scene_model.h"
#include "scene/saves/save.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "korvelx/script/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace constraint_world_test {

// Two 20 cm boxes: the anchor at the origin, the weight 100 cm below it.
// The anchor is pinned to the world at its centre; the weight hangs from
// it by a joint half-way between them.
std::string chain_object(const std::string& pin, const std::string& link) {
    return R"(<dynamic_object><korvel file="units/chain.korvel" orientation_object="anchor"/>
        <object name="anchor"/><object name="weight"/>
        <body name="anchor_body" mass="10"><object name="anchor" collision_type="box"/></body>
        <body name="weight_body" mass="10"><object name="weight" collision_type="box"/></body>
        <constraints>)" +
           pin + link + "</constraints></dynamic_object>";
}

// The weight mesh sits 100 cm below the anchor's.
std::vector<body_test::BodyMesh> chain_meshes() {
    body_test::BodyMesh weight = body_test::box_mesh("weight", {-10, -10, -10}, {10, 10, 10});
    weight.position = {0, 0, -100};
    return {body_test::box_mesh("anchor", {-10, -10, -10}, {10, 10, 10}), weight};
}

const char* const PIN = R"(<ball_and_socket name="pin" body_a="@world" body_b="anchor_body" pivot="vector:0 0 0"/>)";

class ConstraintWorldTest : public kvl_test::GameWorldFixture {
protected:
    void start(const std::string& link) {
        write_start("units/chain.korvel", body_test::body_models_bytes(chain_meshes()));
        write_start("data/objects/chain.xml", chain_object(PIN, link));
        write_start("data/settings/physics_settings.xml",
                    R"(<physics_settings><body_templates><template name="ball"/></body_templates></physics_settings>)");
        start_game();
        start_physics();
        start_world({{"chain", R"(<unit slot="6" object="chain.xml"><network sync="bodies"/></unit>)"}});
        application->save()->push(L);
        lua_setglobal(L, "Save");
    }

    ConstraintManager& manager() const { return *world->constraint_manager(); }

    static ps3_name_collision::Body& body(Unit& unit, const char* name) {
        ps3_name_collision::Body* found = unit.body(kvl::idstring(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    static int32_t constraint_id(Unit& unit, const char* name) {
        for (const auto& [each, id] : *unit.scene_model()->constraints())
            if (each == kvl::idstring(name))
                return id;
        ADD_FAILURE() << name;
        return -1;
    }
};

TEST_F(ConstraintWorldTest, TheWorldMakesItsManagerWithItsScene) {
    start("");
    ASSERT_NE(world->constraint_manager(), nullptr);
    EXPECT_EQ(ConstraintManager::instance(), world->constraint_manager());
    EXPECT_EQ(manager().scene(), world->physics_scene()->scene());
    world.reset();
    EXPECT_EQ(ConstraintManager::instance(), nullptr);
}

struct HangCase {
    const char* link;
    bool held;
};

class ConstraintHangTest : public ConstraintWorldTest, public ::testing::WithParamInterface<HangCase> {};

// Under gravity the pinned anchor stays and the weight keeps its distance
// while it swings; a disabled joint lets the weight fall away.
TEST_P(ConstraintHangTest, JointsHoldUnderGravity) {
    start(GetParam().link);
    Unit* unit = spawn("chain");
    ASSERT_NE(unit, nullptr);
    ps3_name_collision::Body& anchor = body(*unit, "anchor_body");
    ps3_name_collision::Body& weight = body(*unit, "weight_body");
    ASSERT_NE(weight.actor(), nullptr);
    ASSERT_EQ(unit->scene_model()->constraints()->size(), 2u);
    frame();
    EXPECT_TRUE(manager().has_joint(constraint_id(*unit, "pin")));
    EXPECT_EQ(manager().has_joint(constraint_id(*unit, "link")), GetParam().held);
    weight.set_velocity(kvl::Vector3(150.0f, 0.0f, 0.0f));
    float widest = 0.0f;
    for (int i = 0; i < 60; ++i) {
        frame();
        widest = std::max(widest, std::fabs(weight.position().x));
    }
    EXPECT_LT(anchor.position().length(), 2.0f);
    // The joint's point as each body carries it: 50 cm below the anchor's
    // centre, 50 cm above the weight's.
    const kvl::Vector3 on_anchor = anchor.global_pose_matrix().transform_point({0, 0, -50});
    const kvl::Vector3 on_weight = weight.global_pose_matrix().transform_point({0, 0, 50});
    if (GetParam().held) {
        EXPECT_LT((on_anchor - on_weight).length(), 2.0f);
        EXPECT_GT(widest, 5.0f) << "the weight swings";
    } else {
        // A second of free fall: about 490 cm.
        EXPECT_GT((on_anchor - on_weight).length(), 300.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, ConstraintHangTest,
    ::testing::Values(
        HangCase{R"(<ball_and_socket name="link" body_a="anchor_body" body_b="weight_body" pivot="vector:0 0 -50"/>)",
                 true},
        HangCase{R"(<hinge name="link" body_a="anchor_body" body_b="weight_body" pivot="vector:0 0 -50"
                           axis="vector:0 1 0"/>)",
                 true},
        HangCase{R"(<ball_and_socket name="link" enable="false" body_a="anchor_body" body_b="weight_body"
                           pivot="vector:0 0 -50"/>)",
                 false}));

const char* const LINK =
    R"(<ball_and_socket name="link" body_a="anchor_body" body_b="weight_body" pivot="vector:0 0 -50"/>)";

// Each unit's constraint states come back with it, and the joints follow
// them; the units the load deleted leave no constraint behind.
TEST_F(ConstraintWorldTest, ConstraintStatesComeBackThroughASave) {
    start(LINK);
    Unit* first = spawn("chain");
    Unit* second = spawn("chain", "Vector3(500, 0, 0), Rotation()");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    frame();
    second->scene_model()->disable_constraint(kvl::idstring("link"));
    EXPECT_FALSE(second->scene_model()->is_constraint_enabled(kvl::idstring("link")));
    EXPECT_FALSE(manager().has_joint(constraint_id(*second, "link")));
    frame();
    ASSERT_EQ(world_test::eval(L, "Save:save('save3.sav')"), "true");
    // The states change before the load.
    first->scene_model()->disable_constraint(kvl::idstring("pin"));
    second->scene_model()->enable_constraint(kvl::idstring("link"));
    frame();
    ASSERT_EQ(world_test::eval(L, "Save:load('save3.sav')"), "true");
    application->save()->update(L);

    const std::vector<Unit*> back = world->unit_manager().slot_units(6);
    ASSERT_EQ(back.size(), 2u);
    const bool link_wanted[2] = {true, false};
    for (size_t i = 0; i < 2; ++i) {
        SceneModel& model = *back[i]->scene_model();
        EXPECT_TRUE(model.is_constraint_enabled(kvl::idstring("pin"))) << i;
        EXPECT_EQ(model.is_constraint_enabled(kvl::idstring("link")), link_wanted[i]) << i;
    }
    // The respawned bodies' joints are made by the next frame.
    frame();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(manager().has_joint(constraint_id(*back[i], "pin"))) << i;
        EXPECT_EQ(manager().has_joint(constraint_id(*back[i], "link")), link_wanted[i]) << i;
    }
    // Four constraints in use: the deleted units gave theirs back.
    int32_t in_use = 0;
    for (int32_t count : manager().id_pool().words())
        in_use += count > 0 ? 1 : 0;
    EXPECT_EQ(in_use, 4);
    EXPECT_EQ(world->physics_scene()->scene()->getNbJoints(), 3u);
}

} // namespace constraint_world_test
