#pragma once
// A started game with Bullet whose unit "chain" holds two 20 cm boxes with
// bodies, "anchor_body" at the origin and "weight_body" 100 cm below, and
// the constraints a test gives.
#include "../../scene/game_world_fixture.h"
#include "../body_models.h"

#include "application/application.h"
#include "physics/bodies/body.h"
#include "physics/constraints/constraintmanager.h"
#include "physics/scene.h"
#include "scene/models/scene_model.h"
#include "scene/saves/save.h"
#include "world/unit.h"
#include "world/world.h"

#include "platform/physics/nx_scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace constraint_world_test {

// Two 20 cm boxes: the anchor at the origin, the weight 100 cm below it.
// The anchor is pinned to the world at its centre; the weight hangs from
// it by a joint half-way between them.
inline std::string chain_object(const std::string& pin, const std::string& link) {
    return R"(<dynamic_object><korvel file="units/chain.korvel" orientation_object="anchor"/>
        <object name="anchor"/><object name="weight"/>
        <body name="anchor_body" mass="10"><object name="anchor" collision_type="box"/></body>
        <body name="weight_body" mass="10"><object name="weight" collision_type="box"/></body>
        <constraints>)" +
           pin + link + "</constraints></dynamic_object>";
}

// The weight mesh sits 100 cm below the anchor's.
inline std::vector<body_test::BodyMesh> chain_meshes() {
    body_test::BodyMesh weight = body_test::box_mesh("weight", {-10, -10, -10}, {10, 10, 10});
    weight.position = {0, 0, -100};
    return {body_test::box_mesh("anchor", {-10, -10, -10}, {10, 10, 10}), weight};
}

inline const char* const PIN = R"(<ball_and_socket name="pin" body_a="@world" body_b="anchor_body" pivot="vector:0 0 0"/>)";

class ConstraintWorldTest : public kvl_test::GameWorldFixture {
protected:
    // The anchor pinned to the world, and the link.
    void start(const std::string& link) { start_with(PIN, link); }
    void start_with(const std::string& pin, const std::string& link) {
        write_start("units/chain.korvel", body_test::body_models_bytes(chain_meshes()));
        write_start("data/objects/chain.xml", chain_object(pin, link));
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

} // namespace constraint_world_test
