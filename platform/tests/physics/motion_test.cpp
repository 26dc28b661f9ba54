// Bodies in motion measured against the closed forms of mechanics: a crate
// on a slope, a rolling ball, a bounce, and sleep that takes only bodies at
// rest.
#include "physics_test_support.h"

#include <cmath>

namespace {

constexpr NxReal g = 9.81f;
constexpr NxReal pi = 3.14159265f;

class Motion : public physics_test::PhysicsFixture {
protected:
    NxActor* posed_box(const NxMat34& pose, const NxVec3& half, NxReal mass, NxMaterialIndex material = 0) {
        NxBoxShapeDesc shape;
        shape.dimensions = half;
        shape.materialIndex = material;
        NxActorDesc desc;
        desc.shapes.push_back(&shape);
        desc.globalPose = pose;
        NxBodyDesc body;
        body.mass = mass;
        if (mass > 0)
            desc.body = &body;
        return scene->createActor(desc);
    }
    // Undamped, so that only contacts change its motion.
    NxActor* ball(const NxVec3& at, NxReal radius, NxMaterialIndex material) {
        NxSphereShapeDesc shape;
        shape.radius = radius;
        shape.materialIndex = material;
        NxActorDesc desc;
        desc.shapes.push_back(&shape);
        desc.globalPose.t = at;
        NxBodyDesc body;
        body.mass = 1;
        body.angularDamping = 0;
        desc.body = &body;
        return scene->createActor(desc);
    }
    NxMaterialIndex material(NxReal friction, NxReal restitution) {
        NxMaterialDesc desc;
        desc.dynamicFriction = desc.staticFriction = friction;
        desc.restitution = restitution;
        return scene->createMaterial(desc)->getMaterialIndex();
    }
};

// A 6 m slope tilted by the angle about y, falling towards +x; friction 0.5
// on both sides (the scene's default material). A 1 m by 1 m crate, 0.5 m
// tall, starts at rest 0.3 m below the slope's upper end. Below the friction
// angle (atan 0.5 = 26.6 degrees) it stays where it is and falls asleep;
// above it, it slides with a = g (sin t - 0.5 cos t) to the slope's end,
// awake all the way.
TEST_F(Motion, CratesOnSlopesHoldBelowTheFrictionAngleAndSlideAboveIt) {
    constexpr NxReal mu = 0.5f;
    for (const int degrees : {15, 20, 25, 30, 35, 40, 45}) {
        SCOPED_TRACE(degrees);
        TearDown();
        SetUp();
        const NxReal theta = degrees * pi / 180.0f;
        const NxMat33 tilt = NxMat33::rotation({0, 1, 0}, theta);
        NxVec3 down = tilt.getColumn(0);
        ASSERT_LT(down.z, 0.0f);
        const NxVec3 normal = tilt.getColumn(2);
        const NxVec3 centre{0, 0, 5};
        posed_box(NxMat34(tilt, centre), {3.0f, 2.0f, 0.5f}, 0);
        const NxReal start = -2.2f;
        NxActor* crate = posed_box(NxMat34(tilt, centre + down * start + normal * 0.75f), {0.5f, 0.5f, 0.25f}, 20);
        const auto along = [&] { return (crate->getGlobalPosition() - centre).dot(down); };

        const NxReal a = g * (std::sin(theta) - mu * std::cos(theta));
        if (a < 0) {
            step(180);
            EXPECT_NEAR(along(), start, 0.01f);
            EXPECT_TRUE(crate->isSleeping());
            continue;
        }
        // Its front edge reaches the slope's end at 2.5 along it.
        int frames = 0;
        bool slept = false;
        while (along() < 2.5f && frames < 600) {
            step();
            ++frames;
            slept = slept || crate->isSleeping();
        }
        EXPECT_FALSE(slept);
        ASSERT_LT(frames, 600) << "stopped at " << along();
        const NxReal travelled = along() - start;
        const NxReal speed = crate->getLinearVelocity().dot(down);
        EXPECT_NEAR(speed, std::sqrt(2.0f * a * travelled), 0.03f * std::sqrt(2.0f * a * travelled));
        const NxReal t = frames / 60.0f;
        EXPECT_NEAR(travelled, 0.5f * a * t * t, 0.03f * travelled + 0.5f * speed / 60.0f);
    }
}

// A ball of 1 m pushed into a roll at 35.7 cm/s (0.714 rad/s) on level
// ground: no rolling resistance, so after 5 s it has gone 1.785 m and still
// rolls.
TEST_F(Motion, ASlowRollKeepsRolling) {
    const NxMaterialIndex stone = material(0.5f, 0.0f);
    posed_box(NxMat34(NxMat33(), {0, 0, -0.5f}), {20, 20, 0.5f}, 0, stone);
    NxActor* rolling = ball({0, 0, 0.5f}, 0.5f, stone);
    const NxReal v = 0.357f;
    rolling->setLinearVelocity({v, 0, 0});
    rolling->setAngularVelocity({0, v / 0.5f, 0});
    for (int frame = 0; frame < 300; ++frame) {
        step();
        ASSERT_FALSE(rolling->isSleeping()) << frame;
    }
    EXPECT_NEAR(rolling->getGlobalPosition().x, 5.0f * v, 0.02f * 5.0f * v);
    EXPECT_NEAR(rolling->getLinearVelocity().x, v, 0.02f * v);
}

// A crate that fell asleep on the ground wakes when a falling box lands on it.
TEST_F(Motion, ASleepingCrateIsWokenByAContact) {
    posed_box(NxMat34(NxMat33(), {0, 0, -0.5f}), {20, 20, 0.5f}, 0);
    NxActor* crate = posed_box(NxMat34(NxMat33(), {0, 0, 0.5f}), {0.5f, 0.5f, 0.5f}, 20);
    step(120);
    ASSERT_TRUE(crate->isSleeping());
    NxActor* falling = posed_box(NxMat34(NxMat33(), {0.3f, 0, 3}), {0.2f, 0.2f, 0.2f}, 5);
    falling->wakeUp();
    bool woke = false;
    for (int frame = 0; frame < 60 && !woke; ++frame) {
        step();
        woke = !crate->isSleeping();
    }
    EXPECT_TRUE(woke);
    EXPECT_FALSE(falling->isSleeping());
}

// A ball dropped onto ground of the same material rises to e^2 of the drop:
// restitution gives back e of the speed it meets the ground with, and neither
// the impact's overlap nor a gap at the step it is found adds or takes
// energy. Drops of several heights meet the ground at different points of a
// step.
TEST_F(Motion, ABounceRisesToTheSquareOfTheRestitution) {
    for (const NxReal e : {0.2f, 0.5f, 0.8f}) {
        for (const NxReal drop : {0.5f, 0.77f, 1.0f, 1.31f}) {
            SCOPED_TRACE(e);
            SCOPED_TRACE(drop);
            TearDown();
            SetUp();
            const NxMaterialIndex rubber = material(0.5f, e);
            posed_box(NxMat34(NxMat33(), {0, 0, -0.5f}), {5, 5, 0.5f}, 0, rubber);
            const NxReal radius = 0.2f;
            NxActor* dropped = ball({0, 0, radius + drop}, radius, rubber);
            dropped->wakeUp();
            bool bounced = false;
            NxReal top = 0;
            for (int frame = 0; frame < 240; ++frame) {
                step();
                const NxReal vz = dropped->getLinearVelocity().z;
                if (!bounced && vz > 0)
                    bounced = true;
                if (bounced) {
                    top = std::max(top, dropped->getGlobalPosition().z - radius);
                    if (vz < 0)
                        break;
                }
            }
            ASSERT_TRUE(bounced);
            EXPECT_NEAR(top / drop, e * e, 0.03f * e * e);
        }
    }
}

} // namespace
