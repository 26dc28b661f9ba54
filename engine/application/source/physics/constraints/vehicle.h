#pragma once
// A wheeled vehicle on a unit's chassis body, made from its description:
// the chassis and the wheels' objects found, the controls turned into the
// wheel shapes' torques and steer angles each frame, the tires held at
// standstill, the wheels' objects placed where the wheels are, and the
// time in the air and on the ground measured.
#include "physics/constraints/vehicle_info.h"
#include "physics/constraints/vehicle_interface.h"

#include <cstdint>
#include <memory>
#include <vector>

class NxWheelShape;
class SceneModel;

namespace kvl {
class Object3D;
}

namespace ps3_name_collision {
class Body;
}

class Vehicle : public kvl::ScriptReference<Vehicle, VehicleInterface> {
public:
    static constexpr uint32_t TYPE_ID = 0xD6AF9C1E;
    static constexpr const char* TYPE_NAME = "Vehicle";
    static void register_script_methods(kvl::script::ClassBinding<Vehicle>& binding);
    using kvl::ScriptReference<Vehicle, VehicleInterface>::push;

    // The chassis is the model's body of the description's name (missing:
    // "[Vehicle] Could not find chassis body." is thrown); each wheel takes
    // the model's object of its name, or none with an ERR line.
    Vehicle(const VehicleInfo& info, SceneModel& model);
    // An active vehicle is switched off first.
    ~Vehicle() override;
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    // Switches to the flag: activation gives the chassis actor the
    // description's mass, inertia and centre of mass and one wheel shape per
    // wheel; deactivation takes the centre, the inertia and the wheels back
    // (the mass stays). Activating without a chassis actor fails the check
    // "_body->enabled()".
    void set_active(bool active) override;
    void activate() override;
    void deactivate();
    bool active() const { return _active; }
    NxWheelShape* wheel_shape(size_t index) const { return _wheels.at(index).shape; }
    // cm.
    float contact_distance(size_t index) const { return _wheels.at(index).contact_distance; }

    // What goes before the vehicle: the physics step, then the chassis's
    // object, so that the chassis object follows the step.
    void collect_inputs(std::vector<kvl::Animatable*>& list) const override;
    // The wheels' objects, in wheel order.
    void collect_driven(std::vector<kvl::Object3D*>& list) const override;

    // The frame: the controls reach the wheels and the wheels' objects
    // follow them while the chassis is awake and the vehicle active;
    // otherwise only the time on the ground grows. The step is the game
    // timer's in a scene model's update list.
    void update(float step);
    void apply_controllers() override;

    // A new turn wakes the chassis; gas other than 0 too.
    void set_turn(float turn);
    void set_gas(float gas);
    float turn() const { return _turn; }
    float gas() const { return _gas; }
    void set_brake(float brake) { _brake = brake; }
    void set_handbrake(float handbrake) { _handbrake = handbrake; }
    void set_gear_ratio(float gear_ratio) { _gear_ratio = gear_ratio; }
    float brake() const { return _brake; }
    float handbrake() const { return _handbrake; }
    float gear_ratio() const { return _gear_ratio; }
    // The wheels' mean axle speed in turns per minute (0 while inactive),
    // the engine's (times the gear ratio, unsigned) and whether it rolls
    // backwards.
    float average_wheel_rpm() const;
    float rpm() const;
    bool reversing() const;
    // The chassis's speed; 0 without an actor.
    float kmph() const;
    float mph() const;
    // cm; an active wheel's shape at once.
    void set_wheel_radius(size_t index, float radius);
    // Seconds.
    float flight_time() const { return _flight_time; }
    float ground_time() const { return _ground_time; }

    const VehicleInfo& info() const { return _info; }
    ps3_name_collision::Body* chassis() const { return _body; }
    kvl::Object3D* wheel_object(size_t index) const { return _wheels.at(index).visual; }
    size_t num_wheels() const { return _wheels.size(); }

private:
    void apply_controls();
    void update_wheels(float step);

    struct Wheel {
        kvl::Object3D* visual = nullptr;
        NxWheelShape* shape = nullptr;
        float roll_angle = 0.0f;
        float contact_distance = 0.0f;
    };

    kvl::idstring _name{"Vehicle"};
    VehicleInfo _info;
    ps3_name_collision::Body* _body = nullptr;
    std::vector<Wheel> _wheels;
    float _flight_time = 0.0f;
    float _ground_time = 100000.0f;
    bool _active = false;
    float _gas = 0.0f;
    float _turn = 0.0f;
    float _handbrake = 0.0f;
    float _brake = 0.0f;
    float _gear_ratio = 9.0f;
};

// The engine's share of its torque at the rpm, from the description's curve:
// torque_at_min_rpm below min_rpm, rising to 1 at opt_rpm, then towards
// torque_at_max_rpm at max_rpm (and on past it), within 0 and 1.
float engine_torque_factor(const VehicleInfo& info, float rpm);

// The vehicle of a description; a description of another kind fails the
// check "(unsigned int)info.type_id() == VehicleInfo::TYPE_ID".
std::unique_ptr<Vehicle> create_vehicle(const VehicleInfoInterface& info, SceneModel& model);
