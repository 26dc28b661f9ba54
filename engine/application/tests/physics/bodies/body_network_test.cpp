// Network corrections of dynamic bodies, the saved state put back, and the
// world's limits on dynamic bodies: its box and their maximum velocity.
#include "../body_fixture.h"

#include "korvelx/scene/object3d.h"

#include <cmath>

namespace {

using body_test::Body;
using body_test::BodyWorldTest;
using body_test::frame_step;

class BodyNetworkTest : public BodyWorldTest {
protected:
    BodyNetworkTest() { world->set_gravity({0.0f, 0.0f, 0.0f}); }
    // A dynamic cube at rest, one frame old.
    Body& resting() {
        Body& b = enabled_body("cube", 3);
        frame();
        return b;
    }
};

TEST_F(BodyNetworkTest, TargetsWithinTheTolerancesChangeNothing) {
    Body& b = resting();
    const kvl::Vector3 at = b.position();
    const kvl::GQuat turned = b.rotation();
    const struct {
        const char* what;
        kvl::Vector3 position;
        kvl::GQuat rotation;
        kvl::Vector3 velocity;
        kvl::Vector3 angular;
        bool corrects;
    } cases[] = {
        {"all close", at + kvl::Vector3(1.9f, -1.9f, 1.9f), kvl::GQuat(0.011f, 0, 0, 1), {19, 0, -19}, {0, 0.19f, 0},
         false},
        {"negated rotation", at, -turned, {}, {}, false},
        {"position", at + kvl::Vector3(0, 0, 2.1f), turned, {}, {}, true},
        {"rotation", at, kvl::GQuat(0.0115f, 0, 0, 1), {}, {}, true},
        {"velocity", at, turned, {0, 21, 0}, {}, true},
        {"angular", at, turned, {}, {0.21f, 0, 0}, true},
    };
    for (const auto& c : cases) {
        b.set_network_target(c.position, c.rotation, c.velocity, c.angular, 1.0f, 7);
        EXPECT_EQ(b.network().interpolating, c.corrects) << c.what;
        if (c.corrects) {
            EXPECT_EQ(b.network().steps_left, 5) << c.what;
            EXPECT_EQ(b.network().sequence, 7u) << c.what;
        }
        // Let the correction pass.
        for (int i = 0; i < 6; ++i)
            frame();
        b.set_state(at, turned, {}, {});
        frame();
        frame();
    }
}

// The object blends to the corrected actor: g = 1/5, 1/4, 1/3, 1/2 of the
// way each frame, then the plain step.
TEST_F(BodyNetworkTest, CorrectionsBlendOverFourFrames) {
    Body& b = resting();
    b.set_network_target({100.0f, 0.0f, 500.0f}, b.rotation(), {}, {}, 1.0f, 1);
    const float expected[] = {20.0f, 40.0f, 60.0f, 80.0f, 100.0f};
    for (float x : expected) {
        frame();
        EXPECT_NEAR(model("cube").position().x, x, 1e-3f);
    }
    EXPECT_FALSE(b.network().interpolating);
    EXPECT_NEAR(b.position().x, 100.0f, 1e-3f);
}

TEST_F(BodyNetworkTest, APausedFirstUpdateDropsTheCorrection) {
    Body& b = resting();
    b.set_network_target({100.0f, 0.0f, 500.0f}, b.rotation(), {}, {}, 1.0f, 1);
    frame(0.0f);
    EXPECT_FALSE(b.network().interpolating);
    frame();
    frame();
    EXPECT_NEAR(b.position().x, 0.0f, 1e-3f);
    EXPECT_NEAR(model("cube").position().x, 0.0f, 1e-3f);
}

TEST_F(BodyNetworkTest, SetStateMovesTheObjectAtOnce) {
    Body& b = resting();
    b.set_state({0.0f, 40.0f, 300.0f}, kvl::GQuat(), {0.0f, 0.0f, 60.0f}, {});
    EXPECT_NEAR(model("cube").position().y, 40.0f, 1e-3f);
    EXPECT_TRUE(b.network().interpolating);
    frame();
    EXPECT_FALSE(b.network().interpolating);
    // The plain step: the actor's pose, moved on by one step at 60 cm/s.
    EXPECT_NEAR(model("cube").position().z, 300.0f + 60.0f * frame_step, 1e-2f);
}

TEST_F(BodyNetworkTest, SyncWithObjectBlendsToo) {
    Body& b = resting();
    b.set_network_target({100.0f, 0.0f, 500.0f}, b.rotation(), {}, {}, 1.0f, 1);
    b.sync_with_object();
    EXPECT_NEAR(model("cube").position().x, 20.0f, 1e-3f);
    world->update(frame_step);
    for (float x : {40.0f, 60.0f, 80.0f}) {
        b.sync_with_object();
        EXPECT_NEAR(model("cube").position().x, x, 1e-3f);
    }
    b.sync_with_object();
    EXPECT_FALSE(b.network().interpolating);
    EXPECT_NEAR(model("cube").position().x, 100.0f, 1e-3f);
}

TEST_F(BodyWorldTest, LeavingTheWorldsBoxDisablesTheBody) {
    world->set_box({-1000.0f, -1000.0f, 450.0f}, {1000.0f, 1000.0f, 1000.0f});
    Body& b = enabled_body("cube", 3);
    for (int i = 0; i < 30 && b.actor(); ++i)
        frame();
    EXPECT_EQ(b.actor(), nullptr);
    EXPECT_FALSE(b.enabled());
    EXPECT_EQ(b.enable_bits(), 2u);
    EXPECT_TRUE(log.contains("ERR", "[Network] Body crate in  0 at (0 ,0 ,"));
    EXPECT_TRUE(log.contains("ERR", " outside world's bounding box (-1000 ,-1000 ,450) --- (1000 ,1000 ,1000)  -- disabling it"));
    // The object stays at the last pose inside.
    EXPECT_GE(model("cube").position().z, 450.0f);
    EXPECT_LT(model("cube").position().z, 460.0f);
}

TEST_F(BodyWorldTest, MaxVelocityCapsTheSpeed) {
    BodyTemplate t = body_template(3);
    t.max_velocity = 100.0f;
    Body& b = body(builder("cube", ShapeType::SPHERE, 10.0f), t, model("cube"));
    b.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    for (int i = 0; i < 20; ++i)
        frame();
    // Capped after every frame.
    EXPECT_NEAR(b.velocity().z, -100.0f, 0.01f);
    EXPECT_NEAR(b.velocity().x, 0.0f, 0.01f);
}

TEST_F(BodyWorldTest, ImpactIsTheElasticVelocityChange) {
    world->set_gravity({0.0f, 0.0f, 0.0f});
    Body& moving = enabled_body("cube", 3);
    // A fixed body without mass weighs 100000 kg here.
    Body& wall = enabled_body("slab", 0, ShapeType::BOX, 0.0f);
    moving.set_velocity({200.0f, 0.0f, 0.0f});
    frame();
    ASSERT_NEAR(moving.velocity().x, 200.0f, 1e-3f);
    const float k = 100000.0f / 10.0f;
    EXPECT_NEAR(moving.impact_from_collision_with(wall).x, -200.0f * 2.0f * k / (k + 1.0f), 1e-2f);
    EXPECT_NEAR(wall.impact_from_collision_with(moving).x, 200.0f * 2.0f * (1.0f / k) / (1.0f / k + 1.0f), 1e-4f);
    EXPECT_EQ(moving.impact_from_collision_with(moving).length(), 0.0f);
}

} // namespace
