// A vehicle's frame on real Bullet: how hard the tires hold at standstill,
// wheels that roll with the ground, the time in the air off a ledge and on
// a sleeping chassis, and the class "VehicleInterface" that every vehicle
// passes.
#include "vehicle_car_fixture.h"

#include "physics/scene.h"

#include "platform/physics/nx_actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace vehicle_frame_test {

using vehicle_car::CarFixture;

constexpr float STEP = 1.0f / 60.0f;

class VehicleFrameTest : public CarFixture {
protected:
    NxActor& chassis() { return *vehicle->chassis()->actor(); }
    // The actor takes changes only between steps.
    void between_steps() {
        if (world->physics_scene()->step_running())
            world->physics_scene()->fetch_results();
    }
};

struct StandstillCase {
    const char* name;
    NxVec3 velocity; // m/s, along the chassis's own axes
    float gas;
    float g; // the record's share of the stiffness
};

// Below 0.2 m/s across the ground and without gas the tires blend towards
// rigid: the record's stiffness times g = 5 s plus 1e20 times 1 - g, and an
// extremum slip of g (plus a vanishing 1 - g). Speed along the chassis's up
// axis does not count; gas or 0.2 m/s leave the record's own.
TEST_F(VehicleFrameTest, TiresStiffenAtStandstillByThePlanarSpeed) {
    const StandstillCase cases[] = {
        {"at rest", {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
        {"0.1 m/s", {0.0f, 0.1f, 0.0f}, 0.0f, 0.5f},
        {"0.1 m/s sideways, climbing", {0.06f, 0.08f, 3.0f}, 0.0f, 0.5f},
        {"0.2 m/s", {0.0f, 0.2f, 0.0f}, 0.0f, 1.0f},
        {"0.1 m/s with gas", {0.0f, 0.1f, 0.0f}, 0.01f, 1.0f},
    };
    make();
    frames(60);
    for (const StandstillCase& c : cases) {
        SCOPED_TRACE(c.name);
        between_steps();
        vehicle->set_gas(c.gas);
        vehicle->chassis()->wake_up(1.0f);
        const NxMat33 axes = chassis().getGlobalPose().M;
        chassis().setLinearVelocity(axes.getColumn(0) * c.velocity.x + axes.getColumn(1) * c.velocity.y +
                                    axes.getColumn(2) * c.velocity.z);
        chassis().setAngularVelocity(NxVec3(0.0f, 0.0f, 0.0f));
        vehicle->update(STEP);
        const float h = 1.0f - c.g;
        for (size_t i = 0; i < 4; ++i) {
            const NxTireFunctionDesc lateral = shape(i).getLateralTireForceFunction();
            const NxTireFunctionDesc longitudinal = shape(i).getLongitudalTireForceFunction();
            // The speed comes back through the layer in floats: g within 1e-4.
            const float stiffness = 1000000.0f * c.g + 1e20f * h;
            EXPECT_NEAR(lateral.stiffnessFactor, stiffness, 1e-4f * 1e20f + 1.0f) << i;
            EXPECT_NEAR(longitudinal.stiffnessFactor, stiffness, 1e-4f * 1e20f + 1.0f) << i;
            EXPECT_NEAR(lateral.extremumSlip, c.g, 1e-4f) << i;
            EXPECT_NEAR(longitudinal.extremumSlip, c.g, 1e-4f) << i;
        }
    }
}

// Touching the ground, a wheel rolls: its axle speed times its 40 cm
// radius is near the chassis's forward speed, and the engine's rpm is the gear
// ratio times that in turns per minute. Read over a second of coasting:
// the chassis still pitches on its springs after the gas, which adds to
// the ground's speed under each wheel a frame at a time.
TEST_F(VehicleFrameTest, WheelsOnTheGroundRollAtTheChassissSpeed) {
    make();
    frames(60);
    world_test::run(L, "car:gas(0.05)");
    frames(50);
    world_test::run(L, "car:gas(0)");
    float forward = 0.0f, rpm = 0.0f, rolled[4] = {};
    for (int frame = 0; frame < 60; ++frame) {
        frames(1);
        forward += chassis().getLinearVelocity().y / 60.0f;
        rpm += std::stof(world_test::eval(L, "car:rpm()")) / 60.0f;
        for (size_t i = 0; i < 4; ++i) {
            NxWheelContactData contact;
            ASSERT_NE(shape(i).getContact(contact), nullptr) << i << " at frame " << frame;
            rolled[i] += shape(i).getAxleSpeed() * 0.4f / 60.0f;
        }
    }
    ASSERT_GT(forward, 1.0f);
    // The layer's wheels take their impulses one after another within a
    // step, each reading the chassis as the ones before left it: a few
    // percent apart.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(rolled[i], forward, 0.05f * forward) << i;
    const float turns_per_minute = forward / 0.4f * 60.0f / (2.0f * 3.14159265f);
    EXPECT_NEAR(rpm, 9.0f * turns_per_minute, 0.03f * 9.0f * turns_per_minute);
}

// A ground that ends 3 m ahead: driven off it, the car sees the ground
// through its wheel objects until its last wheel leaves, then counts its
// time in the air while it falls. Dropping 2 m from where it ran takes at
// most sqrt(2 h / g), and the wheels left the ground only after it
// started to fall.
class VehicleLedgeTest : public CarFixture {
protected:
    VehicleLedgeTest() { ground_end = 300.0f; }
};

TEST_F(VehicleLedgeTest, OffALedgeItCountsItsTimeInTheAir) {
    make();
    frames(60);
    ASSERT_GT(vehicle->ground_time(), 0.5f);
    EXPECT_EQ(vehicle->flight_time(), 0.0f);
    const float ride = vehicle->chassis()->position().z;
    world_test::run(L, "car:gas(0.05)");
    int frame = 0;
    for (; frame < 600 && vehicle->chassis()->position().z > ride - 200.0f; ++frame)
        frames(1);
    ASSERT_LT(frame, 600) << "it never fell off";
    EXPECT_EQ(vehicle->ground_time(), 0.0f);
    EXPECT_GT(vehicle->flight_time(), 0.1f);
    EXPECT_LE(vehicle->flight_time(), std::sqrt(2.0f * 2.0f / 9.81f) + 2.0f * STEP);
    for (size_t i = 0; i < 4; ++i) {
        NxWheelContactData contact;
        EXPECT_EQ(shape(i).getContact(contact), nullptr) << i;
    }
}

// A sleeping chassis is on the ground for the vehicle whatever it counted
// before: its flight time is 0 and its ground time grows by each step from
// where it stood. Without wheel objects the car counted itself flying.
TEST_F(VehicleFrameTest, ASleepingChassisCountsGroundTime) {
    for (WheelInfo& wheel : info.wheels)
        wheel.object = kvl::idstring();
    make();
    // Standing on its held tires it falls asleep after 0.4 s at rest.
    frames(20);
    ASSERT_GT(vehicle->flight_time(), 0.25f);
    ASSERT_EQ(vehicle->ground_time(), 0.0f);
    between_steps();
    chassis().putToSleep();
    ASSERT_TRUE(chassis().isSleeping());
    const float steps[] = {STEP, 0.05f, 0.0f, 0.25f};
    float sum = 0.0f;
    for (float step : steps) {
        vehicle->update(step);
        sum += step;
        EXPECT_EQ(vehicle->flight_time(), 0.0f);
        EXPECT_FLOAT_EQ(vehicle->ground_time(), sum);
    }
    EXPECT_TRUE(chassis().isSleeping()) << "the update left it asleep";
}

// A unit whose description has a vehicle drives on its own: spawned
// away from the origin, the frames of the world alone (its scene model
// updates the vehicle) stand it on its wheels, and the gas moves it.
TEST_F(VehicleFrameTest, ADescribedCarStandsOnItsWheelsAndDrives) {
    Unit* described = spawn("described_car", "Vector3(300, -2000, 80), Rotation()");
    ASSERT_NE(described, nullptr);
    Vehicle* own = described->scene_model()->vehicle();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->active());
    for (int i = 0; i < 120; ++i)
        frame();
    const kvl::Vector3 at = own->chassis()->position();
    EXPECT_NEAR(at.z, 80.0f, 10.0f) << "on its wheels";
    EXPECT_GT(own->ground_time(), 0.5f);
    EXPECT_EQ(own->flight_time(), 0.0f);
    own->set_gas(0.05f);
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_GT(own->chassis()->position().y - at.y, 100.0f);
}

// Every Lua state has the class "VehicleInterface" with its id and the
// common keys only; a vehicle passes its type test, a body does not, and
// a dead vehicle's reference names no object.
TEST_F(VehicleFrameTest, EveryVehicleIsAVehicleInterface) {
    make();
    EXPECT_EQ(world_test::eval(L, "VehicleInterface.type_name"), "VehicleInterface");
    EXPECT_EQ(world_test::eval(L, "VehicleInterface.type_id == Vehicle.type_id"), "false");
    lua_getglobal(L, "VehicleInterface");
    lua_getfield(L, -1, "type_id");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)), 0x07654EA0u);
    lua_pop(L, 2);
    world_test::run(L, R"(
        local common = {__classes = 1, __index = 1, __gc = 1, __eq = 1, script_reference = 1, script_value = 1,
                        type_name = 1, type_id = 1, alive = 1, key = 1, __tostring = 1, tostring = 1,
                        extension = 1, set_extension = 1, __properties = 1, __property_writers = 1}
        local other = ""
        for k in pairs(VehicleInterface) do if not common[k] then other = other .. k .. " " end end
        others = other)");
    EXPECT_EQ(world_test::eval(L, "others"), "");
    EXPECT_EQ(world_test::eval(L, "VehicleInterface.alive(car)"), "true");
    EXPECT_EQ(world_test::eval(L, "VehicleInterface.key(car) == car:key()"), "true");
    EXPECT_EQ(world_test::eval(L, "VehicleInterface.alive(last)"), "false") << "a unit is no vehicle";
    EXPECT_EQ(world_test::eval(L, "VehicleInterface.tostring(car):sub(1, 18)"), "[VehicleInterface ");
    vehicle.reset();
    EXPECT_EQ(world_test::eval(L, "VehicleInterface.alive(car)"), "false");
    EXPECT_EQ(world_test::eval(L, "tostring(car)"), "[Vehicle NULL]");
}

// Controls and the radius are numbers checked at the door: a NaN or an
// infinity is a script error naming the call, and the vehicle keeps its
// controls.
TEST_F(VehicleFrameTest, ControlsRefuseNumbersThatAreNotFinite) {
    make();
    world_test::run(L, "car:gas(0.5) car:turn(0.25) car:brake(0.5) car:handbrake(1) car:gear_ratio(3)");
    const char* const calls[] = {"car:gas(0/0)",       "car:turn(1/0)",           "car:brake(-1/0)",
                                 "car:handbrake(0/0)", "car:gear_ratio(0/0)",     "car:set_wheel_radius(0, 0/0)",
                                 "car:set_wheel_radius(0, 0)", "car:set_wheel_radius(0, -5)"};
    for (const char* call : calls) {
        const std::string error = world_test::script_error(L, call);
        const std::string method = std::string(call).substr(4, std::string(call).find('(') - 4);
        EXPECT_NE(error.find("Vehicle:" + method), std::string::npos) << call << ": " << error;
    }
    EXPECT_EQ(vehicle->gas(), 0.5f);
    EXPECT_EQ(vehicle->turn(), 0.25f);
    EXPECT_EQ(vehicle->brake(), 0.5f);
    EXPECT_EQ(vehicle->handbrake(), 1.0f);
    EXPECT_EQ(vehicle->gear_ratio(), 3.0f);
    EXPECT_EQ(vehicle->info().wheels[0].radius, 40.0f);
}

} // namespace vehicle_frame_test
