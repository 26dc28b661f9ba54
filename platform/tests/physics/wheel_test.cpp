// Wheels on a 100 kg box over a static ground: they hold it up on their
// springs, drive it, brake it and steer it, and tell where they touch.
#include "physics_test_support.h"

#include "platform/physics/nx_bullet.h"

#include <algorithm>
#include <cmath>

namespace wheel_test {

class Wheels : public physics_test::PhysicsFixture {
protected:
    // The ground's top at z 0; the chassis 1 m by 2 m by 0.4 m, its centre at
    // z 0.8, with a wheel under each corner, forward along +y.
    void SetUp() override {
        PhysicsFixture::SetUp();
        box({0, 0, -1}, {50, 50, 1}, 0);
        chassis = car({0, 0, 0.8f}, wheels);
    }
    // A chassis with a wheel under each corner.
    NxActor* car(const NxVec3& at, NxWheelShape* (&made)[4]) {
        NxActor* body = box(at, {0.5f, 1, 0.2f}, 100);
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
            made[i] = body->createShape(desc)->isWheel();
        }
        return body;
    }
    const std::vector<NxWheelShape*>& listed() const { return scene->impl().wheels; }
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

// On a 5 degree slope (gravity tilted along -y) with neither motor nor
// brake: tires of the SDK's default function (extremum slip 1) let the car
// roll down; made rigid (slip near 0), they hold it within a millimetre
// over five seconds; half way (0.5) too, half the grip being far above
// the pull.
TEST_F(Wheels, RigidTiresParkItOnASlope) {
    const float slope = 5.0f * 0.017453292f;
    const struct {
        NxReal slip;
        bool rolls;
    } cases[] = {{1.0f, true}, {1.1754944e-38f, false}, {0.5f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slip);
        scene->setGravity({0, 0, -9.81f});
        chassis->setGlobalPosition({0, 0, 0.8f});
        chassis->setLinearVelocity({0, 0, 0});
        chassis->setAngularVelocity({0, 0, 0});
        step(60);
        for (NxWheelShape* wheel : wheels) {
            NxTireFunctionDesc f = wheel->getLongitudalTireForceFunction();
            f.extremumSlip = c.slip;
            wheel->setLongitudalTireForceFunction(f);
        }
        scene->setGravity({0, -9.81f * std::sin(slope), -9.81f * std::cos(slope)});
        const NxVec3 parked = chassis->getGlobalPosition();
        step(300);
        const float moved = parked.y - chassis->getGlobalPosition().y;
        if (c.rolls)
            // Five seconds of g sin 5 degrees, less what the springs and the
            // tires' sideways hold take: metres.
            EXPECT_GT(moved, 0.25f * 0.5f * 9.81f * std::sin(slope) * 25.0f);
        else
            EXPECT_LT(std::fabs(moved), 0.001f);
    }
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

// The scene keeps its wheels in one list: a released wheel, or the actor
// of others, leaves it, and the step goes on over what is left (a stale
// entry would be read after free under the address sanitizer).
TEST_F(Wheels, ReleasedWheelsAndTheirActorsLeaveTheScenesList) {
    NxWheelShape* other[4] = {};
    NxActor* second = car({5, 0, 0.8f}, other);
    EXPECT_EQ(listed().size(), 8u);
    step(30);
    second->releaseShape(*other[0]);
    EXPECT_EQ(listed().size(), 7u);
    EXPECT_EQ(std::count(listed().begin(), listed().end(), other[0]), 0);
    step(30);
    scene->releaseActor(*second);
    ASSERT_EQ(listed().size(), 4u);
    EXPECT_TRUE(std::equal(listed().begin(), listed().end(), std::begin(wheels)));
    step(60);
    EXPECT_NEAR(chassis->getGlobalPosition().z, 0.775f, 0.01f);
    NxWheelContactData contact;
    EXPECT_NE(wheels[3]->getContact(contact), nullptr);
}

// A wheel on a static actor has no body to push: the step passes it by.
TEST_F(Wheels, AStaticActorsWheelIsListedButNeverSimulated) {
    NxActor* post = box({3, 0, 0.5f}, {0.1f, 0.1f, 0.1f}, 0);
    NxWheelShapeDesc desc;
    desc.localPose.M.setColumn(0, {-1, 0, 0});
    desc.localPose.M.setColumn(1, {0, 0, 1});
    desc.localPose.M.setColumn(2, {0, 1, 0});
    desc.radius = 0.3f;
    desc.suspensionTravel = 0.3f;
    NxWheelShape* fixed = post->createShape(desc)->isWheel();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(listed().size(), 5u);
    step(10);
    NxWheelContactData contact;
    EXPECT_EQ(fixed->getContact(contact), nullptr);
    scene->releaseActor(*post);
    EXPECT_EQ(listed().size(), 4u);
}

} // namespace wheel_test

namespace wheel_test {

// The heading of the chassis's forward axis (+y) about z, in radians.
float heading(const NxActor& actor) {
    const NxVec3 forward = actor.getGlobalPose().M.getColumn(1);
    return std::atan2(-forward.x, forward.y);
}

// A car built low: an 80 cm box of 100 kg whose centre of mass sits 35 cm
// below its middle, on wheels of 20 cm set wider and longer than the box.
// It drives ahead, turns right and brakes to a stop; below 0.2 m/s without
// gas its tires go rigid by the share 1 - 5 s, as a vehicle makes them.
// Parked, it keeps its heading and its place: its wheels kept it awake, and
// it turned on the spot by 0.08 rad/s.
class LowCar : public physics_test::PhysicsFixture {};

TEST_F(LowCar, ParkedItKeepsItsHeadingAndItsPlace) {
    box({0, 0, -1}, {50, 50, 1}, 0);
    NxActor* chassis = box({0, 0, 0.8f}, {0.4f, 0.4f, 0.4f}, 100);
    chassis->setCMassOffsetLocalPosition({0, 0, -0.35f});
    NxWheelShape* wheels[4];
    const NxVec3 corners[] = {{-0.55f, 0.6f, -0.3f}, {0.55f, 0.6f, -0.3f}, {-0.55f, -0.6f, -0.3f}, {0.55f, -0.6f, -0.3f}};
    for (int i = 0; i < 4; ++i) {
        NxWheelShapeDesc desc;
        desc.localPose.M.setColumn(0, {-1, 0, 0});
        desc.localPose.M.setColumn(1, {0, 0, 1});
        desc.localPose.M.setColumn(2, {0, 1, 0});
        desc.localPose.t = corners[i];
        desc.radius = 0.2f;
        desc.suspensionTravel = 0.35f;
        desc.suspension = {3300, 785, 0};
        desc.inverseWheelMass = 0.1f;
        wheels[i] = chassis->createShape(desc)->isWheel();
    }
    const auto drive = [&](float steer, float motor, float brake) {
        for (int i = 0; i < 4; ++i) {
            wheels[i]->setSteerAngle(i < 2 ? steer : 0.0f);
            wheels[i]->setMotorTorque(motor);
            wheels[i]->setBrakeTorque(brake);
        }
    };
    float parked_heading = 0;
    NxVec3 parked_at;
    for (int i = 0; i < 900; ++i) {
        const NxVec3 v = chassis->getLinearVelocity();
        const float s = std::hypot(v.x, v.y);
        const bool gas = i >= 30 && i < 150;
        if (i >= 150)
            drive(0, 0, s < 0.14f ? 2000 : 20);
        else if (gas) {
            // As a vehicle does: gas wakes a car that slept on its held tires.
            chassis->wakeUp();
            drive(i >= 90 ? -0.3f : 0.0f, 7, 0);
        }
        const float g = s < 0.2f && !gas ? 5.0f * s : 1.0f;
        for (NxWheelShape* wheel : wheels) {
            NxTireFunctionDesc f = wheel->getLateralTireForceFunction();
            f.extremumSlip = g + (1 - g) * 1.1754944e-38f;
            f.stiffnessFactor = 1000000.0f * g + (1 - g) * 1e20f;
            wheel->setLateralTireForceFunction(f);
            wheel->setLongitudalTireForceFunction(f);
        }
        step();
        if (i == 400) {
            parked_heading = heading(*chassis);
            parked_at = chassis->getGlobalPosition();
        }
    }
    // It went and turned before it stopped.
    EXPECT_GT(parked_at.magnitude(), 1.0f);
    EXPECT_LT(parked_heading, -0.2f);
    EXPECT_LT(std::fabs(heading(*chassis) - parked_heading), 0.002f);
    const NxVec3 at = chassis->getGlobalPosition();
    EXPECT_LT(std::hypot(at.x - parked_at.x, at.y - parked_at.y), 0.001f);
}

} // namespace wheel_test
