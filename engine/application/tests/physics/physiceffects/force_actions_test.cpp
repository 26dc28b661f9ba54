// Force, push and acceleration effects on real Bullet bodies, checked
// against closed forms: a force F on mass m for t seconds gives F t / m, an
// acceleration A gives A t, a push of mass m at V gives a body of mass M the
// velocity V 2m / (M + m); shares go to the bodies a constraint joins.
#include "effect_world_fixture.h"

#include "physics/constraints/constraintmanager.h"

#include "../../world/world_script_support.h"

namespace {

using effect_world_test::EffectWorldTest;

const char* const force_effects_file = R"xml(<effects>
  <force name="thrust" force="vector(50,0,0)"/>
  <force name="shared_thrust" force="vector(50,0,0)" share="0.5" at="target"/>
  <push name="shove" velocity="vector(300,0,0)" mass="param1"/>
  <push name="shared_shove" velocity="vector(0,120,0)" mass="5" share="0.5"/>
  <push name="pulse" velocity="vector(60,0,0)" mass="10" delay="0.5"/>
  <accelerate name="drift" acceleration="vector(0,0,300)"/>
  <accelerate name="nothing" acceleration="vector(0,0,0)" share="1"/>
  <accelerate name="shared_drift" acceleration="vector(0,200,0)" share="2"/>
  <rot_accelerate name="spin" acceleration="vector(0,0,6)"/>
  <effect name="p_force"><unit action="thrust"/></effect>
  <effect name="p_force_body"><body action="shared_thrust" body="weight_body"/></effect>
  <effect name="p_push"><unit action="shove"/></effect>
  <effect name="p_push_body"><body action="shared_shove" body="weight_body"/></effect>
  <effect name="p_pulse"><unit action="pulse"/></effect>
  <effect name="p_drift"><unit action="drift"/></effect>
  <effect name="p_nothing"><body action="nothing" body="weight_body"/></effect>
  <effect name="p_shared_drift"><body action="shared_drift" body="weight_body"/></effect>
  <effect name="p_spin"><body action="spin"/></effect>
</effects>)xml";

class PhysicForceActionsTest : public EffectWorldTest {
protected:
    void SetUp() override {
        GameWorldFixture::SetUp();
        start(force_effects_file);
        crate = spawn("crate");
        chain = spawn("chain", "Vector3(0, 0, 1000), Rotation()");
        ASSERT_NE(crate, nullptr);
        ASSERT_NE(chain, nullptr);
        lua_getglobal(L, "last");
        lua_setglobal(L, "chain");
        crate->push(L);
        lua_setglobal(L, "crate");
        // Settle the spawn: the bodies start at rest.
        frame();
    }
    // Frames of one physics step each, the game clock moving with them.
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            frame(effect_world_test::frame_step);
    }
    Unit* crate = nullptr;
    Unit* chain = nullptr;
};

TEST_F(PhysicForceActionsTest, AForceOnAUnitGivesForceTimesTimeOverMass) {
    EXPECT_EQ(world_test::eval(L, "World:play_physic_effect('p_force', crate)"), "1");
    frames(6);
    // 50 N on 10 kg for 0.1 s: 0.5 m/s.
    effect_world_test::expect_near(body(*crate, "crate_body").velocity(), {50.0f, 0.0f, 0.0f}, 0.05f);
}

TEST_F(PhysicForceActionsTest, AnAccelerationGivesAccelerationTimesTime) {
    world_test::run(L, "World:play_physic_effect('p_drift', crate)");
    frames(6);
    effect_world_test::expect_near(body(*crate, "crate_body").velocity(), {0.0f, 0.0f, 30.0f}, 0.05f);
}

TEST_F(PhysicForceActionsTest, ARotationalAccelerationTurnsEveryBodyOfTheUnit) {
    world_test::run(L, "World:play_physic_effect('p_spin', chain)");
    frames(6);
    // 6 rad/s^2 for 0.1 s, each body in full (the joint turns them alike
    // about the shared axis only when they turn together).
    EXPECT_NEAR(body(*chain, "anchor_body").angular_velocity().z, 0.6f, 0.01f);
    EXPECT_NEAR(body(*chain, "weight_body").angular_velocity().z, 0.6f, 0.01f);
}

TEST_F(PhysicForceActionsTest, APushGivesTheElasticVelocityAfterTheFirstSteppedFrame) {
    // Mass 2 (the first parameter) at 300 cm/s on 10 kg: 300 * 2 * 2 / 12.
    EXPECT_EQ(world_test::eval(L, "World:play_physic_effect('p_push', crate, function() end, 2)"), "1");
    frame();
    effect_world_test::expect_near(body(*crate, "crate_body").velocity(), {100.0f, 0.0f, 0.0f});
    // It pushed once: its applied action is done and the effect goes.
    frames(3);
    effect_world_test::expect_near(body(*crate, "crate_body").velocity(), {100.0f, 0.0f, 0.0f});
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(1)"), "false");
}

TEST_F(PhysicForceActionsTest, APushWithADelayKeepsItsScheduleFromTheFirstPush) {
    kvl::TimerManager::instance()->game().sync(9.75f);
    world_test::run(L, "World:play_physic_effect('p_pulse', crate)");
    // Each push of 10 kg at 60 cm/s gives the 10 kg crate 60 cm/s: the
    // first at 10, then in the first frames after 10.5 and after 11.
    struct Step {
        float time;
        int pushes;
    } const steps[] = {{10.25f, 1}, {10.5f, 1}, {10.75f, 2}, {11.0f, 2}, {11.25f, 3}, {11.3f, 3}};
    frame(0.25f);
    EXPECT_NEAR(body(*crate, "crate_body").velocity().x, 60.0f, 0.01f);
    for (const Step& step : steps) {
        frame(step.time - now());
        EXPECT_NEAR(body(*crate, "crate_body").velocity().x, 60.0f * static_cast<float>(step.pushes), 0.05f)
            << step.time;
    }
}

TEST_F(PhysicForceActionsTest, APausedFrameUpdatesNothing) {
    world_test::run(L, "World:play_physic_effect('p_push', crate, 2)");
    frame(0.0f);
    effect_world_test::expect_near(body(*crate, "crate_body").velocity(), {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(1)"), "true");
    frame();
    effect_world_test::expect_near(body(*crate, "crate_body").velocity(), {100.0f, 0.0f, 0.0f});
}

// Momentum over the joined pair: what the joint passes between them stays
// inside, so the sum shows what the effect gave each.
kvl::Vector3 chain_momentum(Unit& chain) {
    const kvl::Vector3 a = chain.body(kvl::idstring("anchor_body"))->velocity();
    const kvl::Vector3 b = chain.body(kvl::idstring("weight_body"))->velocity();
    return (a + b) * 10.0f;
}

TEST_F(PhysicForceActionsTest, SharesReachTheBodiesAConstraintJoins) {
    struct Case {
        const char* effect;
        int frames;
        kvl::Vector3 chain_momentum; // kg cm/s
    } const cases[] = {
        // 50 N for 0.1 s on the weight and half of it on the anchor (no
        // position for the shared part): 1.5 * 50 * 0.1 * 100.
        {"p_force_body", 6, {750.0f, 0.0f, 0.0f}},
        // 5 kg at 120 cm/s on 10 kg: 80 cm/s on the weight, the anchor
        // pushed at half the velocity by the same mass: 40 cm/s.
        {"p_push_body", 1, {0.0f, 1200.0f, 0.0f}},
        // 200 cm/s^2 for 0.1 s and twice that on the anchor.
        {"p_shared_drift", 6, {0.0f, 600.0f, 0.0f}},
        // A zero acceleration touches nothing, shared or not.
        {"p_nothing", 6, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        for (const char* name : {"anchor_body", "weight_body"}) {
            body(*chain, name).set_velocity({});
            body(*chain, name).set_angular_velocity({});
        }
        frame();
        effect_world_test::expect_near(chain_momentum(*chain), {}, 0.5f);
        world_test::run(L, std::string("id = World:play_physic_effect('") + c.effect + "', chain)");
        frames(c.frames);
        world_test::run(L, "World:stop_physic_effect(id)");
        effect_world_test::expect_near(chain_momentum(*chain), c.chain_momentum, 5.0f);
    }
}

TEST_F(PhysicForceActionsTest, ADisabledConstraintSharesNothing) {
    world_test::run(L, "chain:disable_constraint('link')");
    world_test::run(L, "World:play_physic_effect('p_push_body', chain)");
    frame();
    effect_world_test::expect_near(body(*chain, "weight_body").velocity(), {0.0f, 80.0f, 0.0f});
    effect_world_test::expect_near(body(*chain, "anchor_body").velocity(), {0.0f, 0.0f, 0.0f});
}

} // namespace
