#pragma once
// A started game with Bullet whose unit "chain" holds two 20 cm boxes with
// bodies, "anchor_body" at the origin and "weight_body" 100 cm below, and
// the constraints a test gives.
#include "../../scene/game_world_fixture.h"
#include "chain_files.h"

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

class ConstraintWorldTest : public kvl_test::GameWorldFixture {
protected:
    // The anchor pinned to the world, and the link.
    void start(const std::string& link) { start_with(PIN, link); }
    void start_with(const std::string& pin, const std::string& link, const std::string& anchor_attributes = "",
                    const std::string& weight_attributes = "") {
        write_start("units/chain.korvel", body_test::body_models_bytes(chain_meshes()));
        write_start("data/objects/chain.xml", chain_object(pin, link, anchor_attributes, weight_attributes));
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
