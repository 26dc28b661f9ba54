// D6 drives about the twist axis: a position drive turns the second actor
// to the drive orientation's angle about the axis (right hand), measured
// from how the two stood when the joint was made.
#include "physics_test_support.h"

#include <cmath>

namespace joint_drive_test {

class JointDrive : public physics_test::PhysicsFixture {
protected:
    // A 10 kg box of 0.2 m hinged at its centre, at z 5, about the axis:
    // the hinge's twist turns freely within a half turn either way and its
    // drive is a spring and damper.
    NxD6JointDesc hinge(NxActor* first, NxActor* second, const NxVec3& axis) {
        NxD6JointDesc desc;
        desc.actor[0] = first;
        desc.actor[1] = second;
        desc.setGlobalAnchor({0, 0, 5});
        desc.setGlobalAxis(axis);
        desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
        desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
        desc.twistMotion = NX_D6JOINT_MOTION_LIMITED;
        desc.twistLimit.low.value = -3.1415926f;
        desc.twistLimit.high.value = 3.1415926f;
        desc.twistDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
        desc.twistDrive.spring = 50;
        desc.twistDrive.damping = 5;
        return desc;
    }
    static NxQuat about_x(NxReal angle) { return {std::sin(angle / 2), 0, 0, std::cos(angle / 2)}; }
};

// The signed angle that turns `from` into `to` about the unit axis.
NxReal turned(const NxVec3& from, const NxVec3& to, const NxVec3& axis) {
    return std::atan2(axis.dot(from.cross(to)), from.dot(to));
}

// A vector across the axis.
NxVec3 across(const NxVec3& axis) {
    NxVec3 v = std::fabs(axis.x) < 0.9f ? NxVec3(1, 0, 0).cross(axis) : NxVec3(0, 1, 0).cross(axis);
    v.normalize();
    return v;
}

struct DriveCase {
    const char* what;
    NxVec3 axis;
    NxReal degrees;
};

TEST_F(JointDrive, APositionDriveTurnsTheBoxToItsAngleAboutTheAxis) {
    const NxReal DEG = 3.1415926f / 180;
    const DriveCase cases[] = {
        {"a quarter turn about y", {0, 1, 0}, 90},
        {"back about y", {0, 1, 0}, -45},
        {"past a quarter turn", {0, 1, 0}, 150},
        {"about x", {1, 0, 0}, 60},
        {"about a slanted axis", {0.6f, 0, 0.8f}, -120},
    };
    for (const DriveCase& c : cases) {
        SCOPED_TRACE(c.what);
        NxActor* box = this->box({0, 0, 5}, {0.1f, 0.1f, 0.1f}, 10);
        NxD6JointDesc desc = hinge(nullptr, box, c.axis);
        desc.driveOrientation = about_x(c.degrees * DEG);
        NxJoint* joint = scene->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        step(240);
        NxVec3 axis = c.axis;
        axis.normalize();
        const NxVec3 side = across(axis);
        EXPECT_NEAR(turned(side, box->getGlobalOrientation() * side, axis) / DEG, c.degrees, 0.5f);
        EXPECT_NEAR(box->getGlobalPosition().z, 5.0f, 0.01f);
        scene->releaseJoint(*joint);
        scene->releaseActor(*box);
    }
}

// Limits hold the turn on their own side: a drive beyond the high limit
// stops there, one below the low limit stops there; a velocity drive turns
// the box the right-hand way about the axis at its speed.
TEST_F(JointDrive, LimitsAndMotorsTurnTheRightWay) {
    const NxReal DEG = 3.1415926f / 180;
    const struct {
        NxReal target, rest;
    } cases[] = {{90, 40}, {-90, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        NxActor* box = this->box({0, 0, 5}, {0.1f, 0.1f, 0.1f}, 10);
        NxD6JointDesc desc = hinge(nullptr, box, {0, 0, 1});
        desc.twistLimit.low.value = -10 * DEG;
        desc.twistLimit.high.value = 40 * DEG;
        desc.driveOrientation = about_x(c.target * DEG);
        NxJoint* joint = scene->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        step(240);
        EXPECT_NEAR(turned({1, 0, 0}, box->getGlobalOrientation() * NxVec3(1, 0, 0), {0, 0, 1}) / DEG, c.rest, 1.0f);
        scene->releaseJoint(*joint);
        scene->releaseActor(*box);
    }
    NxActor* box = this->box({0, 0, 5}, {0.1f, 0.1f, 0.1f}, 10);
    NxD6JointDesc desc = hinge(nullptr, box, {0, 0, 1});
    desc.twistMotion = NX_D6JOINT_MOTION_FREE;
    desc.twistDrive.driveType = NX_D6JOINT_DRIVE_VELOCITY;
    desc.twistDrive.forceLimit = 1000;
    desc.driveAngularVelocity = {0.5f, 0, 0};
    ASSERT_NE(scene->createJoint(desc), nullptr);
    step(120);
    EXPECT_NEAR(box->getAngularVelocity().z, 0.5f, 0.01f);
    EXPECT_FALSE(box->isSleeping());
}

// A new target loaded into the live joint turns it on from where it stands;
// between two boxes it is the second's turn against the first's.
TEST_F(JointDrive, ALoadedTargetTurnsTheSecondAgainstTheFirst) {
    const NxReal DEG = 3.1415926f / 180;
    NxActor* base = box({0, 0, 5}, {0.1f, 0.1f, 0.1f}, 10);
    base->raiseBodyFlag(NX_BF_DISABLE_GRAVITY);
    NxActor* arm = box({0, 0, 5}, {0.1f, 0.1f, 0.1f}, 10);
    NxD6JointDesc pin = hinge(nullptr, base, {0, 0, 1});
    pin.twistMotion = NX_D6JOINT_MOTION_LOCKED;
    pin.twistDrive = NxJointDriveDesc();
    ASSERT_NE(scene->createJoint(pin), nullptr);
    NxD6JointDesc desc = hinge(base, arm, {0, 0, 1});
    NxJoint* joint = scene->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    step(60);
    EXPECT_NEAR(turned({1, 0, 0}, arm->getGlobalOrientation() * NxVec3(1, 0, 0), {0, 0, 1}), 0.0f, 0.02f);
    NxD6JointDesc live;
    joint->saveToDesc(live);
    live.driveOrientation = about_x(70 * DEG);
    joint->loadFromDesc(live);
    step(240);
    EXPECT_NEAR(turned({1, 0, 0}, arm->getGlobalOrientation() * NxVec3(1, 0, 0), {0, 0, 1}) / DEG, 70.0f, 0.5f);
}

} // namespace joint_drive_test
