// Vehicle descriptions read from "vehicle" nodes through the engine's XML.
#include "physics/constraints/vehicle_info.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

VehicleInfo read_vehicle(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    VehicleInfo info;
    info.read(node);
    return info;
}

void expect_default_wheel_apart_from_object(const WheelInfo& w) {
    EXPECT_FLOAT_EQ(w.radius, 40.0f);
    EXPECT_FLOAT_EQ(w.width, 20.0f);
    EXPECT_FLOAT_EQ(w.mass, 10.0f);
    EXPECT_FLOAT_EQ(w.transmission_ratio, 0.25f);
    EXPECT_TRUE(w.is_steering);
    EXPECT_FLOAT_EQ(w.braking_torque, 2000.0f);
    EXPECT_FLOAT_EQ(w.handbrake, 1.0f);
    EXPECT_EQ(w.hardpoint, kvl::Vector3(0, 0, 0));
    EXPECT_EQ(w.suspension_direction, kvl::Vector3(0, 0, -1));
    EXPECT_FLOAT_EQ(w.suspension_length, 35.0f);
    EXPECT_FLOAT_EQ(w.suspension_strength, 2100.0f);
    EXPECT_FLOAT_EQ(w.suspension_damper, 500.0f);
    EXPECT_FLOAT_EQ(w.suspension_target, 0.0f);
    EXPECT_FLOAT_EQ(w.friction_to_side, 1.0f);
    EXPECT_FLOAT_EQ(w.friction_to_front, 1.0f);
    EXPECT_FLOAT_EQ(w.lateral_stiffness, 1000000.0f);
    EXPECT_FLOAT_EQ(w.longitudinal_stiffness, 1000000.0f);
}

struct VehicleCase {
    const char* what;
    const char* xml;
    std::function<void(const VehicleInfo&)> check;
};

const VehicleCase vehicle_cases[] = {
    {"an empty node keeps every default", "<vehicle/>",
     [](const VehicleInfo& v) {
         EXPECT_TRUE(v.name.empty());
         EXPECT_TRUE(v.chassis_body.empty());
         EXPECT_TRUE(v.wheels.empty());
         EXPECT_FLOAT_EQ(v.chassis_mass, -1.0f);
         EXPECT_EQ(v.center_of_mass_offset, kvl::Vector3(0, 0, 0));
         EXPECT_EQ(v.inertia_multiplier, kvl::Vector3(1, 1, 1));
         // 35 degrees.
         EXPECT_NEAR(v.max_steering_angle, 35.0 * 3.14159265358979 / 180.0, 1e-6);
         EXPECT_EQ(v.steering_type, kvl::idstring("normal"));
         EXPECT_FLOAT_EQ(v.torque, 500.0f);
         EXPECT_FLOAT_EQ(v.min_rpm, 1000.0f);
         EXPECT_FLOAT_EQ(v.opt_rpm, 5500.0f);
         EXPECT_FLOAT_EQ(v.max_rpm, 7500.0f);
         EXPECT_FLOAT_EQ(v.torque_at_min_rpm, 0.8f);
         EXPECT_FLOAT_EQ(v.torque_at_max_rpm, 0.8f);
     }},
    {"the steering angle is given in degrees", "<vehicle><steering max_angle=\"90\" type=\"tank\"/></vehicle>",
     [](const VehicleInfo& v) {
         EXPECT_NEAR(v.max_steering_angle, 1.5707963f, 1e-6f);
         EXPECT_EQ(v.steering_type, kvl::idstring("tank"));
     }},
    {"two wheels nodes append in order, other tags are skipped",
     "<vehicle name=\"buggy\">"
     "<wheels><wheel object=\"front_left\" radius=\"30\" hardpoint=\"-80 120 10\"/><spare/></wheels>"
     "<chassis body=\"hull\" mass=\"1200\" center_of_mass_offset=\"0 0 -20\" inertia_multiplier=\"1 2 3\"/>"
     "<horn/>"
     "<wheels><wheel object=\"rear_left\"/><wheel object=\"rear_right\" is_steering=\"false\" mass=\"25\"/></wheels>"
     "<engine torque=\"800\" max_rpm=\"9000\"/>"
     "</vehicle>",
     [](const VehicleInfo& v) {
         EXPECT_EQ(v.name, kvl::idstring("buggy"));
         EXPECT_EQ(v.chassis_body, kvl::idstring("hull"));
         EXPECT_FLOAT_EQ(v.chassis_mass, 1200.0f);
         EXPECT_EQ(v.center_of_mass_offset, kvl::Vector3(0, 0, -20));
         EXPECT_EQ(v.inertia_multiplier, kvl::Vector3(1, 2, 3));
         ASSERT_EQ(v.wheels.size(), 3u);
         EXPECT_EQ(v.wheels[0].object, kvl::idstring("front_left"));
         EXPECT_FLOAT_EQ(v.wheels[0].radius, 30.0f);
         EXPECT_EQ(v.wheels[0].hardpoint, kvl::Vector3(-80, 120, 10));
         EXPECT_EQ(v.wheels[1].object, kvl::idstring("rear_left"));
         EXPECT_EQ(v.wheels[2].object, kvl::idstring("rear_right"));
         EXPECT_FALSE(v.wheels[2].is_steering);
         EXPECT_FLOAT_EQ(v.wheels[2].mass, 25.0f);
         EXPECT_FLOAT_EQ(v.torque, 800.0f);
         EXPECT_FLOAT_EQ(v.max_rpm, 9000.0f);
         EXPECT_FLOAT_EQ(v.min_rpm, 1000.0f);
     }},
    {"a wheel giving only its object, and stiffness it cannot set",
     "<vehicle><wheels><wheel object=\"wheel_a\" lateral_stiffness=\"5\" longitudinal_stiffness=\"5\"/>"
     "</wheels></vehicle>",
     [](const VehicleInfo& v) {
         ASSERT_EQ(v.wheels.size(), 1u);
         EXPECT_EQ(v.wheels[0].object, kvl::idstring("wheel_a"));
         expect_default_wheel_apart_from_object(v.wheels[0]);
     }},
    {"an is_steering other than \"true\" is false", "<vehicle><wheels><wheel is_steering=\"1\"/></wheels></vehicle>",
     [](const VehicleInfo& v) {
         ASSERT_EQ(v.wheels.size(), 1u);
         EXPECT_FALSE(v.wheels[0].is_steering);
         EXPECT_TRUE(v.wheels[0].object.empty());
     }},
};

TEST(VehicleInfoTest, ReadsTheVehicleNode) {
    for (const VehicleCase& c : vehicle_cases) {
        SCOPED_TRACE(c.what);
        kvl::LogCapture log;
        c.check(read_vehicle(c.xml));
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(VehicleInfoTest, AChassisWithoutBodyIsReportedByTheXmlLayer) {
    kvl::LogCapture log;
    const VehicleInfo v = read_vehicle("<vehicle><chassis mass=\"900\"/></vehicle>");
    EXPECT_TRUE(log.contains("ERR", "[XML] Required parameter body is missing from node chassis"));
    EXPECT_TRUE(v.chassis_body.empty());
    EXPECT_FLOAT_EQ(v.chassis_mass, 900.0f);
}

TEST(VehicleInfoTest, ACopyOwnsItsWheelList) {
    const VehicleInfo source =
        read_vehicle("<vehicle name=\"van\"><chassis body=\"box\"/><steering max_angle=\"20\"/>"
                     "<wheels><wheel object=\"a\"/><wheel object=\"b\"/></wheels></vehicle>");
    VehicleInfo copy;
    copy.copy(source);
    EXPECT_EQ(copy.name, kvl::idstring("van"));
    EXPECT_EQ(copy.chassis_body, kvl::idstring("box"));
    EXPECT_FLOAT_EQ(copy.max_steering_angle, source.max_steering_angle);
    ASSERT_EQ(copy.wheels.size(), 2u);
    EXPECT_EQ(copy.wheels[1].object, kvl::idstring("b"));
    copy.wheels[0].radius = 99.0f;
    copy.wheels.pop_back();
    ASSERT_EQ(source.wheels.size(), 2u);
    EXPECT_FLOAT_EQ(source.wheels[0].radius, 40.0f);
}

} // namespace
