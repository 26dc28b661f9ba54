#include "physics/constraints/vehicle_info.h"

#include "physics/scene.h"
#include "world/world.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"

void WheelInfo::read(const kvl::Node& node) {
    static const kvl::idstring OBJECT("object"), RADIUS("radius"), WIDTH("width"), MASS("mass"),
        TRANSMISSION_RATIO("transmission_ratio"), IS_STEERING("is_steering"), BRAKING_TORQUE("braking_torque"),
        HANDBRAKE("handbrake"), HARDPOINT("hardpoint"), SUSPENSION_DIRECTION("suspension_direction"),
        SUSPENSION_LENGTH("suspension_length"), SUSPENSION_STRENGTH("suspension_strength"),
        SUSPENSION_DAMPER("suspension_damper"), SUSPENSION_TARGET("suspension_target"),
        FRICTION_TO_SIDE("friction_to_side"), FRICTION_TO_FRONT("friction_to_front");
    object = node.parameter_id(OBJECT);
    node.get_parameter(RADIUS, radius);
    node.get_parameter(WIDTH, width);
    node.get_parameter(MASS, mass);
    node.get_parameter(TRANSMISSION_RATIO, transmission_ratio);
    node.get_parameter(IS_STEERING, is_steering);
    node.get_parameter(BRAKING_TORQUE, braking_torque);
    node.get_parameter(HANDBRAKE, handbrake);
    node.get_parameter(HARDPOINT, hardpoint);
    node.get_parameter(SUSPENSION_DIRECTION, suspension_direction);
    node.get_parameter(SUSPENSION_LENGTH, suspension_length);
    node.get_parameter(SUSPENSION_STRENGTH, suspension_strength);
    node.get_parameter(SUSPENSION_DAMPER, suspension_damper);
    node.get_parameter(SUSPENSION_TARGET, suspension_target);
    node.get_parameter(FRICTION_TO_SIDE, friction_to_side);
    node.get_parameter(FRICTION_TO_FRONT, friction_to_front);
    lateral_stiffness = 1000000.0f;
    longitudinal_stiffness = 1000000.0f;
}

void WheelInfo::make_wheel_shape_desc(NxWheelShapeDesc& d) const {
    World* world = World::instance();
    KVL_CHECK_MSG(world && world->physics_scene(), "[WheelInfo] No physics scene for the wheel's material");
    // The wheel's own tire model gives the grip; the contact itself has none.
    NxMaterialDesc material;
    material.dynamicFriction = 0.0f;
    material.staticFriction = 0.0f;
    material.restitution = 0.0f;
    material.dynamicFrictionV = 0.0f;
    material.staticFrictionV = 0.0f;
    material.dirOfAnisotropy = NxVec3(1.0f, 0.0f, 0.0f);
    material.frictionCombineMode = NX_CM_AVERAGE;
    material.restitutionCombineMode = NX_CM_AVERAGE;
    material.flags = NX_MF_DISABLE_FRICTION;
    d.materialIndex = world->physics_scene()->get_material(material);
    d.group = 0;

    // The shape's local -y axis, along which the suspension acts, is the
    // suspension direction: the second column is v.
    const kvl::Vector3 v = -suspension_direction;
    d.localPose.t = NxVec3(hardpoint.x * 0.01f, hardpoint.y * 0.01f, hardpoint.z * 0.01f);
    const float rows[3][3] = {{-v.z, v.x, 0.0f}, {0.0f, v.y, 1.0f}, {v.x, v.z, 0.0f}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            d.localPose.M.m[r][c] = rows[r][c];

    d.radius = radius * 0.01f;
    d.suspensionTravel = suspension_length * 0.01f;
    const float f = (suspension_length + radius) / suspension_length;
    d.suspension.spring = suspension_strength * f;
    d.suspension.damper = suspension_damper * f;
    d.suspension.targetValue = suspension_target * f * 0.01f;
    d.inverseWheelMass = 1.0f / mass;
    d.wheelFlags = 5;
    d.lateralTireForceFunction.stiffnessFactor = lateral_stiffness;
    d.longitudalTireForceFunction.stiffnessFactor = longitudinal_stiffness;
    d.groupsMask.bits0 = 16;
    d.groupsMask.bits1 = 0;
    d.groupsMask.bits2 = 0;
    d.groupsMask.bits3 = 0;
}

void VehicleInfo::read(const kvl::Node& node) {
    static const kvl::idstring NAME("name"), CHASSIS("chassis"), BODY("body"), MASS("mass"),
        CENTER_OF_MASS_OFFSET("center_of_mass_offset"), INERTIA_MULTIPLIER("inertia_multiplier"), WHEELS("wheels"),
        STEERING("steering"), MAX_ANGLE("max_angle"), TYPE("type"), ENGINE("engine");
    name = node.parameter_id(NAME);
    for (const kvl::Node& child : node.children()) {
        const kvl::idstring tag = child.name();
        if (tag == CHASSIS) {
            child.require_parameter(BODY);
            chassis_body = child.parameter_id(BODY);
            child.get_parameter(MASS, chassis_mass);
            child.get_parameter(CENTER_OF_MASS_OFFSET, center_of_mass_offset);
            child.get_parameter(INERTIA_MULTIPLIER, inertia_multiplier);
        } else if (tag == WHEELS) {
            read_wheels(child);
        } else if (tag == STEERING) {
            float degrees = 0.0f;
            if (child.get_parameter(MAX_ANGLE, degrees))
                max_steering_angle = degrees * 0.017453292f;
            child.get_parameter(TYPE, steering_type);
        } else if (tag == ENGINE) {
            read_engine(child);
        }
    }
}

void VehicleInfo::read_wheels(const kvl::Node& node) {
    static const kvl::idstring WHEEL("wheel");
    for (const kvl::Node& child : node.children()) {
        if (child.name() != WHEEL)
            continue;
        WheelInfo wheel;
        wheel.read(child);
        wheels.push_back(wheel);
    }
}

void VehicleInfo::read_engine(const kvl::Node& node) {
    static const kvl::idstring TORQUE("torque"), MIN_RPM("min_rpm"), OPT_RPM("opt_rpm"), MAX_RPM("max_rpm"),
        TORQUE_AT_MIN_RPM("torque_at_min_rpm"), TORQUE_AT_MAX_RPM("torque_at_max_rpm");
    node.get_parameter(TORQUE, torque);
    node.get_parameter(MIN_RPM, min_rpm);
    node.get_parameter(OPT_RPM, opt_rpm);
    node.get_parameter(MAX_RPM, max_rpm);
    node.get_parameter(TORQUE_AT_MIN_RPM, torque_at_min_rpm);
    node.get_parameter(TORQUE_AT_MAX_RPM, torque_at_max_rpm);
}

void VehicleInfo::copy(const VehicleInfo& other) {
    name = other.name;
    chassis_body = other.chassis_body;
    chassis_mass = other.chassis_mass;
    center_of_mass_offset = other.center_of_mass_offset;
    inertia_multiplier = other.inertia_multiplier;
    wheels = other.wheels;
    max_steering_angle = other.max_steering_angle;
    steering_type = other.steering_type;
    torque = other.torque;
    min_rpm = other.min_rpm;
    opt_rpm = other.opt_rpm;
    max_rpm = other.max_rpm;
    torque_at_min_rpm = other.torque_at_min_rpm;
    torque_at_max_rpm = other.torque_at_max_rpm;
}
