// A vehicle's frame: the controls become the wheel shapes' motor and brake
// torques and steer angles, the tires grip hard at standstill, and the
// wheels' objects are placed on the wheels.
#include "physics/constraints/vehicle.h"

#include "network/network.h"
#include "physics/bodies/body.h"
#include "physics/physics_queue.h"
#include "physics/queries/raycast_debug.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "platform/physics/nx_actor.h"

#include <algorithm>
#include <cmath>

namespace vehicle_drive_detail {

// Turns per minute from radians per second.
constexpr float RPM = 9.549296f;

// The engine's axis-angle turn of v about the unit axis.
kvl::Vector3 turned(const kvl::Vector3& v, const kvl::Vector3& axis, float angle) {
    const float s = std::sin(angle / 2.0f);
    return kvl::GQuat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)).to_matrix().transform_vector(v);
}

kvl::Vector3 engine(const NxVec3& v) { return {v.x, v.y, v.z}; }

} // namespace vehicle_drive_detail

float engine_torque_factor(const VehicleInfo& info, float rpm) {
    float factor;
    if (rpm < info.min_rpm) {
        factor = info.torque_at_min_rpm;
    } else if (rpm < info.opt_rpm) {
        const float t = (rpm - info.min_rpm) / (info.opt_rpm - info.min_rpm);
        factor = (1.0f - t) * info.torque_at_min_rpm + t;
    } else {
        const float t = (rpm - info.opt_rpm) / (info.max_rpm - info.opt_rpm);
        factor = info.torque_at_max_rpm * t + (1.0f - t);
    }
    return std::clamp(factor, 0.0f, 1.0f);
}

void Vehicle::apply_controllers() { update(kvl::TimerManager::instance()->game().delta()); }

void Vehicle::update(float step) {
    if (_gas != 0.0f)
        _body->wake_up(1.0f);
    NxActor* actor = _body->actor();
    if (actor && !actor->isSleeping() && _active) {
        apply_controls();
        update_wheels(step);
        return;
    }
    _flight_time = 0.0f;
    _ground_time += step;
}

void Vehicle::set_turn(float turn) {
    if (turn == _turn)
        return;
    _body->wake_up(1.0f);
    _turn = turn;
}

void Vehicle::set_gas(float gas) {
    _gas = gas;
    if (gas != 0.0f && _body->actor())
        _body->wake_up(1.0f);
}

// A vehicle without wheels rolls at 0.
float Vehicle::average_wheel_rpm() const {
    if (!_active || _wheels.empty())
        return 0.0f;
    float sum = 0.0f;
    for (const Wheel& wheel : _wheels)
        if (wheel.shape)
            sum += wheel.shape->getAxleSpeed() * vehicle_drive_detail::RPM;
    return sum / static_cast<float>(_wheels.size());
}

float Vehicle::rpm() const { return _gear_ratio * std::fabs(average_wheel_rpm()); }

bool Vehicle::reversing() const { return average_wheel_rpm() < 0.0f; }

float Vehicle::kmph() const { return _body->actor() ? _body->velocity().length() * 0.01f * 3.6f : 0.0f; }

float Vehicle::mph() const { return kmph() * 0.6213882f; }

void Vehicle::set_wheel_radius(size_t index, float radius) {
    _info.wheels.at(index).radius = radius;
    if (_active && _wheels[index].shape)
        _wheels[index].shape->setRadius(radius * 0.01f);
}

void Vehicle::apply_controls() {
    const float drive = _gas * _gear_ratio * _info.torque * engine_torque_factor(_info, rpm());
    const float steer = _turn * _info.max_steering_angle;
    const bool tank = _info.steering_type == kvl::idstring("tank");
    PhysicsQueue& queue = PhysicsQueue::instance();
    for (size_t i = 0; i < _wheels.size(); ++i)
        if (_wheels[i].shape)
            queue.set_motor_torque(_wheels[i].shape, _info.wheels[i].transmission_ratio * drive);
    for (size_t i = 0; i < _wheels.size(); ++i) {
        const WheelInfo& wheel = _info.wheels[i];
        if (_wheels[i].shape)
            queue.set_brake_torque(_wheels[i].shape,
                                   wheel.braking_torque * std::max(wheel.handbrake * _handbrake, _brake));
    }
    for (size_t i = 0; i < _wheels.size(); ++i) {
        if (!_wheels[i].shape)
            continue;
        if (_info.wheels[i].is_steering)
            queue.set_steer_angle(_wheels[i].shape, steer);
        else if (tank)
            queue.set_steer_angle(_wheels[i].shape, -steer);
    }
}

void Vehicle::update_wheels(float step) {
    using namespace vehicle_drive_detail;
    NxActor* actor = _body->actor();
    const NxMat34 pose = actor->getGlobalPose();
    const NxVec3 up = pose.M.getColumn(2);
    const NxVec3 velocity = actor->getLinearVelocity();
    const float speed = (velocity - up * velocity.dot(up)).magnitude();
    // At standstill without gas the tires go nearly rigid: no creeping.
    float g = 1.0f, h = 0.0f;
    if (speed < 0.2f && _gas == 0.0f) {
        g = 5.0f * speed;
        h = 1.0f - 5.0f * speed;
    }
    thread_local DebugFlagWatch show_vehicles_flag("show_vehicles");
    const bool show = show_vehicles_flag.on();
    // A network client shows its chassis where the object is blended towards
    // the server's corrections, not where the actor was put: the wheels go
    // with what is shown.
    kvl::Vector3 shown(0.0f, 0.0f, 0.0f);
    if (const Network* network = Network::instance(); network && network->state() == Network::CLIENT)
        shown = _body->object()->position() - engine(pose.t) * 100.0f;
    PhysicsQueue& queue = PhysicsQueue::instance();
    bool touched = false;
    for (size_t i = 0; i < _wheels.size(); ++i) {
        Wheel& wheel = _wheels[i];
        const WheelInfo& info = _info.wheels[i];
        NxWheelShape* shape = wheel.shape;
        if (!shape)
            continue;
        NxTireFunctionDesc lateral = shape->getLateralTireForceFunction();
        lateral.extremumSlip = g + h * 1.1754944e-38f;
        lateral.stiffnessFactor = info.lateral_stiffness * g + h * 1e20f;
        queue.set_lateral_tire_function(shape, lateral);
        NxTireFunctionDesc longitudinal = shape->getLongitudalTireForceFunction();
        longitudinal.extremumSlip = g + h * 1.1754944e-38f;
        longitudinal.stiffnessFactor = info.longitudinal_stiffness * g + h * 1e20f;
        queue.set_longitudinal_tire_function(shape, longitudinal);
        if (!wheel.visual && !show)
            continue;
        const NxMat34 at = shape->getGlobalPose();
        const kvl::Vector3 wheel_up = engine(at.M.getColumn(1));
        const kvl::Vector3 axle = engine(at.M.getColumn(0));
        const kvl::Vector3 p = engine(at.t) * 100.0f;
        NxWheelContactData contact;
        if (shape->getContact(contact)) {
            const float d = -kvl::dot(engine(contact.contactPoint) * 100.0f - p, wheel_up);
            wheel.contact_distance = std::min(d, info.suspension_length + info.radius);
            touched = true;
        }
        const kvl::Vector3 centre = p - wheel_up * (wheel.contact_distance - info.radius) + shown;
        const kvl::Vector3 steered = turned(axle, wheel_up, shape->getSteerAngle());
        wheel.roll_angle = std::fmod(wheel.roll_angle + step * shape->getAxleSpeed(), 6.2831855f);
        const kvl::Vector3 rolled_up = turned(wheel_up, steered, wheel.roll_angle);
        const kvl::Vector3 a = info.hardpoint.x > 0.0f ? steered * -1.0f : steered;
        kvl::Matrix4 matrix = kvl::Matrix4::identity();
        matrix.set_row(0, kvl::cross(a, rolled_up));
        matrix.set_row(1, a);
        matrix.set_row(2, rolled_up);
        matrix.set_row(3, centre);
        if (show)
            if (kvl::LineObject3D* lines = raycast_line_object(0))
                lines->add_cylinder(centre - a * (info.width / 2.0f), centre + a * (info.width / 2.0f), info.radius,
                                    0xFFFF0000, 20, 4, 10);
        if (wheel.visual)
            wheel.visual->set_world_transform(matrix);
    }
    if (touched) {
        _flight_time = 0.0f;
        _ground_time += step;
    } else {
        _flight_time += step;
        _ground_time = 0.0f;
    }
}
