// Wheels on a 100 kg box over a static ground: they hold it up on their
// springs, drive it, brake it and steer it, and tell where they touch.
#include "physics_test_support.h"

#include <cmath>

namespace wheel_test {

class Wheels : public physics_test::PhysicsFixture {
protected:
    // The ground's top at z 0; the chassis 1 m by 2 m by 0.4 m, its centre at
    // z 0.8, with a wheel under each corner, forward along +y.
    void SetUp() override {
        PhysicsFixture::SetUp();
        box({0, 0, -1}, {50, 50, 1}, 0);
        chassis = box({0, 0, 0.8f}, {0.5f, 1, 0.2f}, 100);
        const NxVec3 corners[] = {{-0.5f, 0.8f, -0.2f}, {0.5f, 0.8f, -0.2f}, {-0.5f, -0.8f, -0.2f}, {0.5f, -0.8f, -0.2f}};
        for (int i = 0; i < 4; ++i) {
            NxWheelShapeDesc desc;
            // Axle along -x and up along z: forward is +y.
            desc.localPose.M.setColumn(0, {-1, 0, 0});
            desc.localPose.M.setColumn(1, {0, 0, 1});
            desc.localPose.M.setColumn(2, {0, 1, 0});
            desc.localPose.t = corners[i];
            desc.radius = 0.3f;
            desc.suspensionTravel = 0.3f;
            desc.suspension = {10000, 1000, 0};
            desc.inverseWheelMass = 0.1f;
            wheels[i] = chassis->createShape(desc)->isWheel();
        }
    }
    void all(void (NxWheelShape::*set)(NxReal), NxReal value, int first = 0, int last = 3) {
        for (int i = first; i <= last; ++i)
            (wheels[i]->*set)(value);
    }
    NxActor* chassis = nullptr;
    NxWheelShape* wheels[4] = {};
};

// 981 N over four 10000 N/m springs: each pressed about 2.5 cm, so the
// chassis stands at 0.2 + 0.6 - 0.025 m.
TEST_F(Wheels, TheSpringsHoldTheChassisUpOnTheGround) {
    step(120);
    EXPECT_NEAR(chassis->getGlobalPosition().z, 0.775f, 0.01f);
    for (NxWheelShape* wheel : wheels) {
        NxWheelContactData contact;
        ASSERT_NE(wheel->getContact(contact), nullptr);
        EXPECT_NEAR(contact.contactPoint.z, 0.0f, 0.01f);
        EXPECT_NEAR(contact.contactForce, 245.25f, 10.0f);
    }
    EXPECT_NEAR(chassis->getLinearVelocity().magnitude(), 0.0f, 0.01f);
}

// In the air nothing is touched.
TEST_F(Wheels, AWheelInTheAirTouchesNothing) {
    chassis->setGlobalPosition({0, 0, 5});
    step();
    NxWheelContactData contact;
    EXPECT_EQ(wheels[0]->getContact(contact), nullptr);
}

// Motor torque drives it forward with its wheels rolling at its speed; the
// brakes stop it again.
TEST_F(Wheels, MotorsDriveAndBrakesStop) {
    step(60);
    all(&NxWheelShape::setMotorTorque, 60);
    step(60);
    const NxVec3 v = chassis->getLinearVelocity();
    EXPECT_GT(v.y, 0.8f);
    // Straight on: the heading drifts by less than 3 degrees.
    EXPECT_LT(std::fabs(v.x), 0.05f * v.y);
    EXPECT_NEAR(wheels[0]->getAxleSpeed(), v.y / 0.3f, 0.2f);
    all(&NxWheelShape::setMotorTorque, 0);
    all(&NxWheelShape::setBrakeTorque, 1000);
    step(120);
    EXPECT_LT(chassis->getLinearVelocity().magnitude(), 0.05f);
    EXPECT_NEAR(chassis->getGlobalPosition().z, 0.775f, 0.02f);
}

// The front wheels turned left (about +z) take it round to the left.
TEST_F(Wheels, SteeredFrontWheelsTurnIt) {
    step(60);
    all(&NxWheelShape::setSteerAngle, 0.4f, 0, 1);
    all(&NxWheelShape::setMotorTorque, 60);
    step(120);
    EXPECT_LT(chassis->getGlobalPosition().x, -0.2f);
    EXPECT_GT(chassis->getAngularVelocity().z, 0.1f);
}

} // namespace wheel_test
