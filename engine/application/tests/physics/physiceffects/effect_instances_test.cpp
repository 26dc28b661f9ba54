// Effect instances write the variable table the definitions' expressions
// read: the unit's frame, the acted-on body or unit, the parameters' places
// and the time since an applied action started, and a world action's source
// frame; applied actions start and end on time.
#include "effect_world_fixture.h"

#include "scene/models/scene_model.h"

#include "../../world/world_script_support.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"

#include <cmath>

namespace {

using effect_world_test::EffectWorldTest;

const char* const instances_effects_file = R"xml(<effects>
  <force name="still" force="0"/>
  <push name="once"/>
  <effect name="p_unit" duration="100"><unit action="still"/></effect>
  <effect name="p_body" duration="100"><body action="still" body="crate_body"/></effect>
  <effect name="p_timed" duration="0.5"><unit action="still" at="0.2" duration="0.1"/><unit action="still"/></effect>
  <effect name="p_named" duration="100"><body action="still" body="nothing"/></effect>
  <effect name="p_once"><unit action="once"/></effect>
  <sphere name="near" radius="50"/>
  <effect name="p_region" duration="100"><world action="still" shape="near"/></effect>
</effects>)xml";

class PhysicEffectInstancesTest : public EffectWorldTest {
protected:
    void SetUp() override {
        GameWorldFixture::SetUp();
        start(instances_effects_file);
        // A quarter turn about z at (100, 200, 300): x goes to y, y to -x.
        crate = spawn("crate", "Vector3(100, 200, 300), Rotation(Vector3(0, 0, 1), 90)");
        ASSERT_NE(crate, nullptr);
        lua_getglobal(L, "last");
        lua_setglobal(L, "crate");
        chain = spawn("chain", "Vector3(0, 0, 1000), Rotation()");
        lua_getglobal(L, "last");
        lua_setglobal(L, "chain");
        body(*chain, "weight_body").push(L);
        lua_setglobal(L, "weight");
        chain->scene_model()->root()->push(L);
        lua_setglobal(L, "chain_root");
        frame();
    }
    kvl::Vector3 variable(PhysicsEffects::EffectManager::Variable index) { return effects().variable(index); }
    Unit* crate = nullptr;
    Unit* chain = nullptr;
};

TEST_F(PhysicEffectInstancesTest, TheVariableTableOfAUnitAction) {
    world_test::run(L, "World:play_physic_effect('p_unit', crate, Vector3(1, 2, 3), 4, chain, chain_root, weight)");
    frame();
    const kvl::Vector3 at = crate->position();
    // The unit's frame: rows z, y, x of its rotation.
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::UNIT), at);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::UNIT_UP), {0, 0, 1}, 1e-4f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::UNIT_FORWARD), {-1, 0, 0}, 1e-4f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::UNIT_RIGHT), {0, 1, 0}, 1e-4f);
    // The acted-on thing is the unit itself.
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::TARGET), at);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::TARGET_FORWARD), {-1, 0, 0}, 1e-4f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::VELOCITY), crate->velocity());
    // 10 kg; a 20 cm box: 8000 cm^3 and 2400 cm^2.
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::MASS), {10, 10, 10}, 1e-3f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::VOLUME), {8000, 8000, 8000}, 0.5f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::AREA), {2400, 2400, 2400}, 0.5f);
    // The parameters' places: a vector, a number, a unit, an object, a body.
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::PARAM1), {1, 2, 3});
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::PARAM2), {4, 4, 4});
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::PARAM3), chain->position());
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::PARAM4), chain->scene_model()->root()->world_transform().translation());
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::PARAM5), {0, 0, 900}, 0.05f);
    // t: seconds since the applied action started, in its first frame 0.
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::T), {0, 0, 0});
    frame(0.25f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::T), {0.25f, 0.25f, 0.25f}, 1e-4f);
}

TEST_F(PhysicEffectInstancesTest, TheVariableTableOfABodyAction) {
    body(*crate, "crate_body").set_velocity({30.0f, 0.0f, 0.0f});
    frame();
    world_test::run(L, "World:play_physic_effect('p_body', crate)");
    frame();
    // The variables are written before the frame's step, which moved the
    // body on by 30 cm/s for one step.
    const kvl::Matrix4 pose = body(*crate, "crate_body").global_pose_matrix();
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::TARGET),
                                   pose.translation() - kvl::Vector3(30.0f * effect_world_test::frame_step, 0, 0));
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::TARGET_UP), {0, 0, 1}, 1e-4f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::TARGET_RIGHT), {0, 1, 0}, 1e-4f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::VELOCITY), {30, 0, 0});
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::MASS), {10, 10, 10}, 1e-3f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::VOLUME), {8000, 8000, 8000}, 0.5f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::AREA), {2400, 2400, 2400}, 0.5f);
}

TEST_F(PhysicEffectInstancesTest, AWorldActionWritesItsSourceFrame) {
    // On the crate: its place, and rows z, y, x of its quarter turn.
    world_test::run(L, "World:play_physic_effect('p_region', crate)");
    frame();
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::SOURCE), crate->position());
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::SOURCE_UP), {0, 0, 1}, 1e-4f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::SOURCE_FORWARD), {-1, 0, 0}, 1e-4f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::SOURCE_RIGHT), {0, 1, 0}, 1e-4f);
    world_test::run(L, "World:stop_physic_effect('p_region')");
    // On a point: the point, unturned.
    world_test::run(L, "World:play_physic_effect('p_region', Vector3(5, 6, 7))");
    frame();
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::SOURCE), {5, 6, 7});
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::SOURCE_UP), {0, 0, 1}, 1e-4f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::SOURCE_FORWARD), {0, 1, 0}, 1e-4f);
    effect_world_test::expect_near(variable(PhysicsEffects::EffectManager::SOURCE_RIGHT), {1, 0, 0}, 1e-4f);
}

TEST_F(PhysicEffectInstancesTest, AppliedActionsStartAndEndOnTime) {
    kvl::TimerManager::instance()->game().sync(10.0f);
    world_test::run(L, "timed = World:play_physic_effect('p_timed', crate)");
    const auto running = [&] {
        const auto& handles = effects().running().handles;
        return handles.empty() ? -1 : static_cast<int>(handles[0].instance->running().size());
    };
    // One line from 0.2 s for 0.1 s, one from the start until the effect's
    // 0.5 s are over.
    struct Step {
        float time;
        int running; // -1: the effect is gone
    } const steps[] = {{10.125f, 1}, {10.25f, 2}, {10.375f, 1}, {10.5f, 1}, {10.625f, -1}};
    for (const Step& step : steps) {
        frame(step.time - now());
        EXPECT_EQ(running(), step.running) << step.time;
    }
}

TEST_F(PhysicEffectInstancesTest, ABodyNameTheUnitLacksAppliesToNothingAndAPushWithoutDelayEnds) {
    world_test::run(L, "named = World:play_physic_effect('p_named', crate)");
    world_test::run(L, "once = World:play_physic_effect('p_once', crate)");
    frame();
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(named)"), "true");
    // The push's applied action is done after its single push and goes at
    // the next step; the effect, with nothing left, at the one after.
    frame();
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(once)"), "true");
    frame();
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(once)"), "false");
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(named)"), "true");
}

TEST_F(PhysicEffectInstancesTest, ATargetWithoutPlaceGivesTheIdentityAndALine) {
    kvl::LogCapture log;
    PhysicsEffects::EffectTarget target;
    const kvl::Matrix4 m = target.matrix();
    EXPECT_TRUE(m == kvl::Matrix4::identity());
    EXPECT_TRUE(log.contains("ERR", "[PhysicEffects] Target has no position."));
    target.has_position = true;
    target.position = {1, 2, 3};
    effect_world_test::expect_near(target.matrix().translation(), {1, 2, 3});
    target.unit.set(crate);
    effect_world_test::expect_near(target.matrix().translation(), crate->position());
    effect_world_test::expect_near(target.matrix().row(0), {0, 1, 0}, 1e-4f);
}

} // namespace
