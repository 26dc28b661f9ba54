// Distance joints: a rope holds no nearer than nothing and no further than
// its length, a strut the other way, a rod both; the body swings freely on it.
#include "physics_test_support.h"

#include <algorithm>
#include <cmath>

namespace distance_joint_test {

class DistanceJoint : public physics_test::PhysicsFixture {
protected:
    // A joint from the world point to the centre of the actor.
    NxJoint* hang(NxActor* actor, const NxVec3& from, NxU32 flags, NxReal low, NxReal high) {
        NxDistanceJointDesc desc;
        desc.actor[1] = actor;
        desc.localAnchor[0] = from;
        desc.flags = flags;
        desc.minDistance = low;
        desc.maxDistance = high;
        return scene->createJoint(desc);
    }
};

struct HoldCase {
    const char* what;
    NxU32 flags;
    NxReal low, high;
    NxReal start_z;
    NxReal rest_z; // where the 0.1 m ball comes to rest under a world point at z 5
};

constexpr NxU32 MIN = NX_DJF_MIN_DISTANCE_ENABLED;
constexpr NxU32 MAX = NX_DJF_MAX_DISTANCE_ENABLED;

TEST_F(DistanceJoint, LimitsHoldTheBallWhereGravityMeetsThem) {
    const HoldCase cases[] = {
        {"a rope falls taut", MAX, 0, 1, 4.5f, 4.0f},
        {"a slack rope lets it fall further", MAX, 0, 2, 4.5f, 3.0f},
        {"a strut pushes it up to its length", MIN, 1.5f, 0, 6.0f, 6.5f},
        {"a rod holds it at its length", MIN | MAX, 1, 1, 4.0f, 4.0f},
        {"a rod with coincident ends pins it", MIN | MAX, 0, 0, 5.0f, 5.0f},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        NxActor* ball = sphere({0, 0, c.start_z}, 0.1f, 1);
        NxJoint* joint = hang(ball, {0, 0, 5}, c.flags, c.low, c.high);
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ(joint->getType(), NX_JOINT_DISTANCE);
        step(120);
        EXPECT_NEAR(ball->getGlobalPosition().z, c.rest_z, 0.03f);
        EXPECT_NEAR(ball->getGlobalPosition().x, 0.0f, 0.01f);
        scene->releaseJoint(*joint);
        scene->releaseActor(*ball);
    }
}

// Out to the side on a 1 m rod the ball swings down and through: its centre
// stays 1 m from the point and the joint leaves it free to turn.
TEST_F(DistanceJoint, ARodKeepsItsLengthWhileTheBallSwings) {
    NxActor* ball = sphere({1, 0, 5}, 0.1f, 1);
    ASSERT_NE(hang(ball, {0, 0, 5}, MIN | MAX, 1, 1), nullptr);
    ball->setAngularVelocity({0, 0, 3});
    NxReal lowest = 5, farthest = 0;
    for (int i = 0; i < 90; ++i) {
        step();
        const NxVec3 p = ball->getGlobalPosition();
        lowest = std::min(lowest, p.z);
        farthest = std::max(farthest, std::fabs((p - NxVec3(0, 0, 5)).magnitude() - 1.0f));
    }
    EXPECT_LT(lowest, 4.1f) << "it swings through the bottom";
    EXPECT_LT(farthest, 0.03f);
    EXPECT_GT(std::fabs(ball->getAngularVelocity().z), 1.0f) << "its spin is its own";
}

// Between two bodies the rope pulls the lower one up with the upper.
TEST_F(DistanceJoint, ARopeBetweenTwoBodiesCarriesTheLowerOne) {
    NxActor* top = box({0, 0, 5}, {0.1f, 0.1f, 0.1f}, 1);
    NxActor* bottom = sphere({0, 0, 4}, 0.1f, 1);
    NxDistanceJointDesc desc;
    desc.actor[0] = top;
    desc.actor[1] = bottom;
    desc.setGlobalAnchor({0, 0, 4.9f});
    desc.localAnchor[1] = NxVec3(0, 0, 0.1f);
    desc.flags = MAX;
    desc.maxDistance = 0.8f;
    ASSERT_NE(scene->createJoint(desc), nullptr);
    top->setLinearVelocity({0, 0, 3});
    top->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    bottom->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    step(60);
    EXPECT_GT(bottom->getGlobalPosition().z, 5.0f);
    EXPECT_NEAR((top->getGlobalPosition() + NxVec3(0, 0, -0.1f) - bottom->getGlobalPosition() - NxVec3(0, 0, 0.1f))
                    .magnitude(),
                0.8f, 0.03f);
}

TEST_F(DistanceJoint, AMinimumAboveTheMaximumIsRefused) {
    NxActor* ball = sphere({0, 0, 4}, 0.1f, 1);
    EXPECT_EQ(hang(ball, {0, 0, 5}, MIN | MAX, 2, 1), nullptr);
    EXPECT_TRUE(output.saw("not valid"));
    // Either limit alone may stand above the other's value.
    EXPECT_NE(hang(ball, {0, 0, 5}, MAX, 2, 1), nullptr);
}

// A joint reloads only from a description of its own kind.
TEST_F(DistanceJoint, AJointLoadsOnlyItsOwnKind) {
    NxActor* ball = sphere({0, 0, 4}, 0.1f, 1);
    NxJoint* joint = hang(ball, {0, 0, 5}, MAX, 0, 1);
    ASSERT_NE(joint, nullptr);
    NxD6JointDesc other;
    other.actor[1] = ball;
    joint->loadFromDesc(other);
    EXPECT_TRUE(output.saw("another kind"));
    NxDistanceJointDesc longer;
    joint->saveToDesc(longer);
    EXPECT_EQ(longer.actor[1], ball);
    longer.maxDistance = 2;
    joint->loadFromDesc(longer);
    step(120);
    EXPECT_NEAR(ball->getGlobalPosition().z, 3.0f, 0.03f);
}

} // namespace distance_joint_test
