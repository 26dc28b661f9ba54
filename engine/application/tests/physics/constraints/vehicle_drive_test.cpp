// Vehicles on real Bullet: a 100 kg chassis on four wheels over a fixed
// ground, its controls through the script class "Vehicle", the engine curve,
// and the steering kinds, brakes and motor torques on the wheel shapes.
#include "vehicle_car_fixture.h"

#include "physics/bodies/body.h"
#include "physics/constraints/vehicle.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"

#include "platform/physics/nx_actor.h"
#include "platform/physics/nx_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vehicle_drive_test {

TEST(EngineCurve, TheTorqueShareFollowsTheCurveWithinZeroAndOne) {
    VehicleInfo info; // 1000, 5500, 7500 rpm; 0.8 at both ends
    const struct {
        float rpm, at_max, share;
    } cases[] = {
        {0, 0.8f, 0.8f},        {999, 0.8f, 0.8f},        {3250, 0.8f, 0.9f}, {5500, 0.8f, 1.0f},
        {6500, 0.8f, 0.9f},     {9500, 0.8f, 0.6f},       {9500, 0.2f, 0.0f}, {6500, 1.5f, 1.0f},
    };
    for (const auto& c : cases) {
        info.torque_at_max_rpm = c.at_max;
        EXPECT_NEAR(engine_torque_factor(info, c.rpm), c.share, 1e-5f) << c.rpm << " " << c.at_max;
    }
}

using VehicleDriveTest = vehicle_car::CarFixture;

struct SteerCase {
    const char* type;
    float rear; // the rear wheels' share of the steer
};

class VehicleSteerTest : public VehicleDriveTest, public ::testing::WithParamInterface<SteerCase> {};

// Front wheels steer; the rear ones do not, or turn the other way on a tank.
TEST_P(VehicleSteerTest, SteeringWheelsTakeTheTurn) {
    info.steering_type = kvl::idstring(GetParam().type);
    info.wheels[2].is_steering = info.wheels[3].is_steering = false;
    make();
    frames(30);
    world_test::run(L, "car:turn(0.5)");
    frames(2);
    const float steer = 0.5f * info.max_steering_angle;
    EXPECT_FLOAT_EQ(shape(0).getSteerAngle(), steer);
    EXPECT_FLOAT_EQ(shape(1).getSteerAngle(), steer);
    EXPECT_FLOAT_EQ(shape(2).getSteerAngle(), GetParam().rear * steer);
    EXPECT_FLOAT_EQ(shape(3).getSteerAngle(), GetParam().rear * steer);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VehicleSteerTest, ::testing::Values(SteerCase{"normal", 0.0f}, SteerCase{"tank", -1.0f}));

// Standing still, each of the four wheels carries a quarter of the 100 kg
// chassis on its spring (the description's strength scaled by (length +
// radius) / length, in N/m), so each hardpoint stands the wheel's full
// reach less that spring's give above where the wheel touches the ground
// (the ground's box is its model, its top at 0).
TEST_F(VehicleDriveTest, TheChassisRestsWhereItsSpringsCarryIt) {
    make();
    frames(180);
    const WheelInfo& wheel = info.wheels[0];
    const float spring = wheel.suspension_strength * (wheel.suspension_length + wheel.radius) / wheel.suspension_length;
    const float pressed = 100.0f * 9.81f / 4.0f / spring * 100.0f;
    const float reach = wheel.suspension_length + wheel.radius;
    ps3_name_collision::Body& chassis = *vehicle->chassis();
    EXPECT_NEAR(chassis.actor()->getMass(), 100.0f, 1e-3f);
    float ground = 0.0f;
    for (size_t i = 0; i < 4; ++i) {
        NxWheelContactData contact;
        ASSERT_NE(shape(i).getContact(contact), nullptr) << i;
        EXPECT_NEAR(contact.contactPoint.z * 100.0f, 0.0f, 0.5f) << i;
        EXPECT_NEAR(contact.contactForce, 100.0f * 9.81f / 4.0f, 25.0f) << i;
        ground += contact.contactPoint.z * 25.0f;
    }
    EXPECT_NEAR(chassis.position().z, ground - wheel.hardpoint.z + reach - pressed, 0.5f);
    EXPECT_NEAR(chassis.position().x, 0.0f, 2.0f);
    EXPECT_NEAR(chassis.position().y, 0.0f, 2.0f);
    EXPECT_GT(vehicle->ground_time(), 0.0f);
}

// A little gas drives it forward, along the wheels' rolling direction (+y,
// the axle being -x with the suspension down): each wheel pushes with its
// share of the engine's torque (below min_rpm 0.8 of it, times the gear
// ratio) over its radius, well within the tires' grip, so that one second
// covers about half that acceleration; a light brake then stops it. (Full
// gas or brake on this high chassis would tip it over its wheels.)
TEST_F(VehicleDriveTest, TheGasDrivesItForwardAndTheBrakesStopIt) {
    make();
    frames(60);
    const kvl::Vector3 start = vehicle->chassis()->position();
    world_test::run(L, "car:gas(0.05)");
    frames(60);
    const WheelInfo& wheel = info.wheels[0];
    const float push = wheel.transmission_ratio * 0.05f * 9.0f * info.torque * 0.8f / (wheel.radius * 0.01f);
    const float metres = 0.5f * 4.0f * push / 100.0f;
    const kvl::Vector3 moved = vehicle->chassis()->position() - start;
    EXPECT_NEAR(moved.y, metres * 100.0f, 0.25f * metres * 100.0f);
    EXPECT_LT(std::fabs(moved.x), 0.05f * moved.y);
    EXPECT_LT(std::fabs(moved.z), 10.0f) << "it stays on its wheels";
    EXPECT_FALSE(vehicle->reversing());
    EXPECT_GT(vehicle->average_wheel_rpm(), 0.0f);
    EXPECT_GT(vehicle->kmph(), 10.0f);
    world_test::run(L, "car:gas(0) car:brake(0.02)");
    frames(120);
    EXPECT_LT(vehicle->kmph(), 0.5f);
    EXPECT_GT(vehicle->ground_time(), 1.9f);
}

// The handbrake brakes only the wheels that have a share of it; the gas
// splits by transmission ratio.
TEST_F(VehicleDriveTest, HandbrakeAndGasGoByEachWheelsShare) {
    info.wheels[0].handbrake = info.wheels[1].handbrake = 0.0f;
    info.wheels[0].transmission_ratio = 0.0f;
    make();
    frames(30);
    world_test::run(L, "car:handbrake(1) car:gas(0.5) car:gear_ratio(2)");
    frames(2);
    EXPECT_FLOAT_EQ(shape(0).getBrakeTorque(), 0.0f);
    EXPECT_FLOAT_EQ(shape(2).getBrakeTorque(), 2000.0f);
    EXPECT_FLOAT_EQ(shape(0).getMotorTorque(), 0.0f);
    // Barely rolling: below min_rpm the engine gives 0.8 of its 500.
    EXPECT_FLOAT_EQ(shape(1).getMotorTorque(), 0.25f * 0.5f * 2.0f * 500.0f * 0.8f);
}

// Without wheel objects (and without "show_vehicles") no contact is read, so
// the vehicle counts itself in the air.
TEST_F(VehicleDriveTest, WithoutWheelObjectsItNeverSeesTheGround) {
    for (WheelInfo& wheel : info.wheels)
        wheel.object = kvl::idstring();
    make();
    world_test::run(L, "car:gas(0.2)");
    frames(60);
    EXPECT_EQ(vehicle->ground_time(), 0.0f);
    EXPECT_GT(vehicle->flight_time(), 0.9f);
}

TEST_F(VehicleDriveTest, ScriptsSetAWheelsRadiusAndHearDriveIsDeprecated) {
    make();
    world_test::run(L, "car:set_wheel_radius(1, 30)");
    EXPECT_FLOAT_EQ(shape(1).getRadius(), 0.3f);
    EXPECT_FLOAT_EQ(vehicle->info().wheels[1].radius, 30.0f);
    EXPECT_NE(world_test::script_error(L, "car:set_wheel_radius(4, 30)"), "");
    kvl::LogCapture log;
    world_test::run(L, "car:drive(1, 0, true, false)");
    EXPECT_TRUE(log.contains("WRN", "Vehicle::drive is deprecated"));
}

} // namespace vehicle_drive_test
