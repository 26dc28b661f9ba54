// Damp actions on real Bullet bodies: time 0 sets at once, otherwise the
// acceleration 2 (V - v) / T is limited to max_acceleration, a limit that
// grows to max_acceleration ((r - 1)(1 - s) + 1) when a share s goes to
// linked bodies of mass ratio r; a reached rotation still damps the spin by
// the gain 7.4999995 per second.
#include "effect_world_fixture.h"

#include "physics/physiceffects/damp_actions.h"

#include "../../world/world_script_support.h"

#include <cmath>

namespace {

using effect_world_test::EffectWorldTest;
using ps3_name_collision::Body;

const char* const damp_effects_file = R"xml(<effects>
  <damp name="teleport" time="0" position="vector(0,0,300)"/>
  <damp name="halfway" time="0" velocity="vector(0,100,0)" share="0.5"/>
  <damp name="hurry" velocity="vector(0,10000,0)"/>
  <damp name="shared_hurry" velocity="vector(0,10000,0)" share="0.5"/>
  <damp name="tip" time="0" up="vector(1,0,0)"/>
  <damp name="hold" up="vector(0,0,1)" forward="vector(0,1,0)"/>
  <effect name="p_teleport"><body action="teleport"/></effect>
  <effect name="p_halfway"><body action="halfway" body="weight_body"/></effect>
  <effect name="p_hurry"><body action="hurry" body="weight_body"/></effect>
  <effect name="p_shared_hurry"><body action="shared_hurry" body="weight_body"/></effect>
  <effect name="p_tip"><body action="tip"/></effect>
  <effect name="p_hold"><body action="hold"/></effect>
</effects>)xml";

class DampActionTest : public EffectWorldTest {
protected:
    void SetUp() override {
        GameWorldFixture::SetUp();
        start(damp_effects_file);
        crate = spawn("crate");
        chain = spawn("chain", "Vector3(0, 0, 1000), Rotation()");
        ASSERT_NE(crate, nullptr);
        ASSERT_NE(chain, nullptr);
        crate->push(L);
        lua_setglobal(L, "crate");
        chain->push(L);
        lua_setglobal(L, "chain");
        frame();
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            frame(effect_world_test::frame_step);
    }
    // Momentum of the joined pair, kg cm/s: what the joint passes between
    // them stays inside.
    kvl::Vector3 chain_momentum() {
        return (body(*chain, "anchor_body").velocity() + body(*chain, "weight_body").velocity()) * 10.0f;
    }
    Unit* crate = nullptr;
    Unit* chain = nullptr;
};

TEST_F(DampActionTest, TimeZeroSetsAtOnce) {
    world_test::run(L, "World:play_physic_effect('p_teleport', crate)");
    frames(2);
    effect_world_test::expect_near(body(*crate, "crate_body").position(), {0.0f, 0.0f, 300.0f}, 0.5f);
    // With share 0.5 the linked anchor gets the mean of its velocity (0)
    // and the target: 100 + 50 cm/s at 10 kg each.
    world_test::run(L, "World:play_physic_effect('p_halfway', chain)");
    frame();
    world_test::run(L, "World:stop_physic_effect('p_halfway')");
    frame();
    effect_world_test::expect_near(chain_momentum(), {0.0f, 1500.0f, 0.0f}, 5.0f);
}

TEST_F(DampActionTest, TheLimitGrowsWithTheSharedMass) {
    struct Case {
        const char* effect;
        float momentum; // kg cm/s after 0.1 s
    } const cases[] = {
        // 2 (10000 - v) / 1 is far above 2000: 2000 cm/s^2 on 10 kg.
        {"p_hurry", 10.0f * 2000.0f * 0.1f},
        // r = 2, s = 0.5: own limit 2000 x 1.5 and the anchor's share cut
        // to 2000.
        {"p_shared_hurry", 10.0f * (3000.0f + 2000.0f) * 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        for (const char* name : {"anchor_body", "weight_body"}) {
            body(*chain, name).set_velocity({});
            body(*chain, name).set_angular_velocity({});
        }
        frame();
        world_test::run(L, std::string("id = World:play_physic_effect('") + c.effect + "', chain)");
        frames(6);
        world_test::run(L, "World:stop_physic_effect(id)");
        frame();
        EXPECT_NEAR(chain_momentum().y, c.momentum, c.momentum * 0.03f);
    }
}

TEST_F(DampActionTest, UpOnlyKeepsTheForwardAxisMadePerpendicular) {
    world_test::run(L, "World:play_physic_effect('p_tip', crate)");
    frames(2);
    const kvl::Matrix4 pose = body(*crate, "crate_body").global_pose_matrix();
    // Up becomes x; forward stays y; right is forward x up = -z.
    effect_world_test::expect_near(pose.row(2), {1.0f, 0.0f, 0.0f}, 1e-3f);
    effect_world_test::expect_near(pose.row(1), {0.0f, 1.0f, 0.0f}, 1e-3f);
    effect_world_test::expect_near(pose.row(0), {0.0f, 0.0f, -1.0f}, 1e-3f);
}

TEST_F(DampActionTest, ASpinIsDampedByTheGainPerSecond) {
    Body& b = body(*crate, "crate_body");
    b.set_angular_velocity({0.0f, 0.0f, 0.6f});
    frame();
    const float before = b.angular_velocity().z;
    world_test::run(L, "World:play_physic_effect('p_hold', crate)");
    frame();
    // The turn still to make is a few hundredths of a radian: the spin
    // itself is what is damped, by 7.5 per second over one step.
    EXPECT_NEAR(b.angular_velocity().z, before * (1.0f - 7.5f / 60.0f), 0.015f);
}

TEST(RotationDampVelocityTest, TurnsTowardsTheTargetAndNotAtAllOnceThere) {
    const kvl::GQuat quarter = kvl::GQuat::from_axis_angle({0.0f, 0.0f, 1.0f}, 1.5707964f);
    const kvl::GQuat turned = kvl::GQuat::from_axis_angle({0.6f, 0.8f, 0.0f}, 0.7f);
    struct Case {
        const char* what;
        kvl::GQuat current, target;
        float time;
        kvl::Vector3 velocity;
    } const cases[] = {
        {"reached", turned, turned, 1.0f, {0.0f, 0.0f, 0.0f}},
        {"reached the other way round", turned, turned * -1.0f, 1.0f, {0.0f, 0.0f, 0.0f}},
        // Half angle pi/4: at most 6 h = 4.71, at most pi / T.
        {"slow", kvl::GQuat(), quarter, 1.0f, {0.0f, 0.0f, 3.1415927f}},
        {"quick", kvl::GQuat(), quarter, 0.1f, {0.0f, 0.0f, 6.0f * 0.7853982f}},
        {"back", quarter, kvl::GQuat(), 1.0f, {0.0f, 0.0f, -3.1415927f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        effect_world_test::expect_near(PhysicsEffects::rotation_damp_velocity(c.current, c.target, c.time),
                                       c.velocity, 1e-3f);
    }
    EXPECT_EQ(PhysicsEffects::ROTATION_DAMP_GAIN, std::nextafter(7.5f, 0.0f));
}

} // namespace
