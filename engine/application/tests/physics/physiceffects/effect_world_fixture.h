#pragma once
// A started game with Bullet, no gravity and undamped bodies: "crate", a
// unit of one 20 cm box of 10 kg, and "chain", two such boxes ("anchor_body"
// at the origin, "weight_body" 100 cm below) joined by a ball joint; the
// physical effects are the test's own "data/effects/p_test.xml". The game
// clock starts at 10 s.
#include "../../scene/game_world_fixture.h"
#include "../body_models.h"
#include "../constraints/chain_files.h"

#include "physics/bodies/body.h"
#include "physics/physiceffects/effect_manager.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace effect_world_test {

using ps3_name_collision::Body;
using PhysicsEffects::EffectManager;

inline constexpr float frame_step = 1.0f / 60.0f;
inline const char* const BALL_LINK =
    R"(<ball_and_socket name="link" body_a="anchor_body" body_b="weight_body" pivot="vector:0 0 -50"/>)";
inline const char* const UNDAMPED = R"(lin_damping="0" ang_damping="0")";

class EffectWorldTest : public kvl_test::GameWorldFixture {
protected:
    void TearDown() override {
        GameWorldFixture::TearDown();
        kvl::ChildTimer& game = kvl::TimerManager::instance()->game();
        game.advance(0.0f);
        game.sync(static_cast<float>(game_time));
    }

    // Unit types beyond the crate and the chain come in extra_units.
    void start(const std::string& effects, const std::string& context = "",
               const std::vector<std::pair<std::string, std::string>>& extra_units = {}) {
        write_start("data/effects/p_test.xml", effects);
        write_start("units/crate.korvel",
                    body_test::body_models_bytes({body_test::box_mesh("crate", {-10, -10, -10}, {10, 10, 10})}));
        // The mass goes on each shape: 10 kg a box.
        write_start("data/objects/crate.xml",
                    std::string(R"(<dynamic_object><korvel file="units/crate.korvel" orientation_object="crate"/>
                        <object name="crate"/><body name="crate_body" )") +
                        UNDAMPED + R"(><object name="crate" collision_type="box" mass="10"/></body></dynamic_object>)");
        write_start("units/chain.korvel", body_test::body_models_bytes(constraint_world_test::chain_meshes()));
        write_start("data/objects/chain.xml",
                    std::string(R"(<dynamic_object><korvel file="units/chain.korvel" orientation_object="anchor"/>
                        <object name="anchor"/><object name="weight"/><body name="anchor_body" )") +
                        UNDAMPED + R"(><object name="anchor" collision_type="box" mass="10"/></body>
                        <body name="weight_body" )" + UNDAMPED +
                        R"(><object name="weight" collision_type="box" mass="10"/></body><constraints>)" + BALL_LINK +
                        "</constraints></dynamic_object>");
        write_start("data/settings/physics_settings.xml", "<physics_settings/>");
        start_game("", context);
        start_physics();
        std::vector<std::pair<std::string, std::string>> units{{"crate", R"(<unit slot="6" object="crate.xml"/>)"},
                                                               {"chain", R"(<unit slot="7" object="chain.xml"/>)"}};
        units.insert(units.end(), extra_units.begin(), extra_units.end());
        start_world(units);
        world->set_gravity(kvl::Vector3(0.0f, 0.0f, 0.0f));
        kvl::ChildTimer& game = kvl::TimerManager::instance()->game();
        game_time = game.time();
        game.sync(10.0f);
    }

    EffectManager& effects() const { return static_cast<EffectManager&>(*world->physic_effect_manager()); }
    static Body& body(Unit& unit, const char* name) {
        Body* found = unit.body(kvl::idstring(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    static float now() { return static_cast<float>(kvl::TimerManager::instance()->game().time()); }

    double game_time = 0.0;
};

inline void expect_near(const kvl::Vector3& got, const kvl::Vector3& want, float tolerance = 1e-2f) {
    EXPECT_NEAR(got.x, want.x, tolerance) << got.x << " " << got.y << " " << got.z;
    EXPECT_NEAR(got.y, want.y, tolerance) << got.x << " " << got.y << " " << got.z;
    EXPECT_NEAR(got.z, want.z, tolerance) << got.x << " " << got.y << " " << got.z;
}

} // namespace effect_world_test
