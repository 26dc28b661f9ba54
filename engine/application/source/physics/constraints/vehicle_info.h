#pragma once
// The description of a vehicle as an object file gives it in its "vehicle"
// node: the chassis body, the wheels, the steering and the engine. Lengths in
// centimetres, angles in radians.
#include "platform/physics/nx_shapes.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <vector>

namespace kvl {
class Node;
}

class VehicleInfoInterface {
public:
    virtual ~VehicleInfoInterface() = default;
    virtual uint32_t type_id() const = 0;
};

// One wheel; every new wheel starts from these defaults.
struct WheelInfo {
    kvl::idstring object;
    float radius = 40.0f;
    float width = 20.0f;
    float mass = 10.0f;
    float transmission_ratio = 0.25f;
    bool is_steering = true;
    float braking_torque = 2000.0f;
    float handbrake = 1.0f;
    kvl::Vector3 hardpoint{0.0f, 0.0f, 0.0f};
    kvl::Vector3 suspension_direction{0.0f, 0.0f, -1.0f};
    float suspension_length = 35.0f;
    float suspension_strength = 2100.0f;
    float suspension_damper = 500.0f;
    float suspension_target = 0.0f;
    float friction_to_side = 1.0f;
    float friction_to_front = 1.0f;
    // The stiffness factors of the lateral and longitudinal tire forces.
    float lateral_stiffness = 1000000.0f;
    float longitudinal_stiffness = 1000000.0f;

    // The attributes of one "wheel" node; an absent one keeps its value.
    // The stiffness factors are not read: they go back to 1000000.
    void read(const kvl::Node& node);
    // The wheel shape of this wheel, in metres, on the world's physics
    // scene's frictionless material; other values stay as given.
    void make_wheel_shape_desc(NxWheelShapeDesc& description) const;
};

class VehicleInfo : public VehicleInfoInterface {
public:
    static constexpr uint32_t TYPE_ID = 0xDD26F9D4;
    uint32_t type_id() const override { return TYPE_ID; }

    // Children of the "vehicle" node by tag; unknown tags are skipped.
    void read(const kvl::Node& node);
    // Appends one wheel per "wheel" child.
    void read_wheels(const kvl::Node& node);
    void read_engine(const kvl::Node& node);
    void copy(const VehicleInfo& other);

    kvl::idstring name;
    kvl::idstring chassis_body;
    // -1: the body keeps its own mass.
    float chassis_mass = -1.0f;
    kvl::Vector3 center_of_mass_offset{0.0f, 0.0f, 0.0f};
    kvl::Vector3 inertia_multiplier{1.0f, 1.0f, 1.0f};
    std::vector<WheelInfo> wheels;
    float max_steering_angle = 0.61086524f;
    kvl::idstring steering_type{"normal"};
    float torque = 500.0f;
    float min_rpm = 1000.0f;
    float opt_rpm = 5500.0f;
    float max_rpm = 7500.0f;
    float torque_at_min_rpm = 0.8f;
    float torque_at_max_rpm = 0.8f;
};
