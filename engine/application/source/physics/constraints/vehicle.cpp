#include "physics/constraints/vehicle.h"

#include "physics/bodies/body.h"
#include "physics/physics_queue.h"
#include "physics/scene.h"
#include "scene/models/scene_model.h"
#include "world/world.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "platform/physics/nx_actor.h"

#include <iterator>

namespace vehicle_detail {

constexpr const char* SOURCE = "engine/application/source/physics/vehicle";

constexpr const char* WHEEL_NAMES[] = {"wheel 1", "wheel 2", "wheel 3", "wheel 4", "wheel 5",
                                       "wheel 6", "wheel 7", "wheel 8", "wheel 9", "wheel 10"};

// Actors and shapes change only between steps.
void finish_step() {
    World* world = World::instance();
    if (world && world->physics_scene() && world->physics_scene()->step_running())
        world->physics_scene()->fetch_results();
}

NxVec3 metres(const kvl::Vector3& cm) { return NxVec3(cm.x * 0.01f, cm.y * 0.01f, cm.z * 0.01f); }

} // namespace vehicle_detail

Vehicle::Vehicle(const VehicleInfo& info, SceneModel& model) {
    _info.copy(info);
    _body = model.body(_info.chassis_body);
    if (!_body)
        kvl::throw_check_failure(vehicle_detail::SOURCE, __LINE__, "_body", "[Vehicle] Could not find chassis body.");
    for (const WheelInfo& wheel : _info.wheels) {
        Wheel made;
        if (!wheel.object.empty()) {
            made.visual = model.object(wheel.object);
            if (!made.visual)
                kvl::log_err << "[Vehicle] Could not find wheel object " << wheel.object.c_str() << std::endl;
        }
        _wheels.push_back(made);
    }
}

// Only an active vehicle has settings to take back.
Vehicle::~Vehicle() {
    if (_active)
        deactivate();
}

void Vehicle::set_active(bool active) {
    if (active == _active)
        return;
    if (active)
        activate();
    else
        deactivate();
}

void Vehicle::activate() {
    vehicle_detail::finish_step();
    _active = true;
    NxActor* actor = _body->actor();
    if (!actor)
        kvl::throw_check_failure(vehicle_detail::SOURCE, __LINE__, "_body->enabled()", std::string());
    if (_info.chassis_mass > 0.0f)
        actor->setMass(_info.chassis_mass);
    const NxVec3 inertia = actor->getMassSpaceInertiaTensor();
    const kvl::Vector3& m = _info.inertia_multiplier;
    actor->setMassSpaceInertiaTensor(NxVec3(inertia.x * m.x, inertia.y * m.y, inertia.z * m.z));
    PhysicsQueue::instance().set_mass_local_position(
        actor, actor->getCMassLocalPose().t + vehicle_detail::metres(_info.center_of_mass_offset));
    vehicle_detail::finish_step();
    for (size_t i = 0; i < _wheels.size(); ++i) {
        const WheelInfo& wheel = _info.wheels[i];
        NxWheelShapeDesc description;
        wheel.make_wheel_shape_desc(description);
        // Ten names: wheels past the tenth go unnamed.
        description.name = i < std::size(vehicle_detail::WHEEL_NAMES) ? vehicle_detail::WHEEL_NAMES[i] : nullptr;
        NxShape* shape = actor->createShape(description);
        _wheels[i].shape = shape ? shape->isWheel() : nullptr;
        _wheels[i].contact_distance = wheel.suspension_length + wheel.radius;
    }
}

void Vehicle::deactivate() {
    _active = false;
    NxActor* actor = _body->actor();
    if (!actor)
        return;
    vehicle_detail::finish_step();
    PhysicsQueue& queue = PhysicsQueue::instance();
    queue.set_mass_local_position(actor,
                                  actor->getCMassLocalPose().t - vehicle_detail::metres(_info.center_of_mass_offset));
    const NxVec3 inertia = actor->getMassSpaceInertiaTensor();
    const kvl::Vector3& m = _info.inertia_multiplier;
    actor->setMassSpaceInertiaTensor(NxVec3(inertia.x / m.x, inertia.y / m.y, inertia.z / m.z));
    for (Wheel& wheel : _wheels) {
        if (wheel.shape)
            queue.release_shape(actor, wheel.shape);
        wheel.shape = nullptr;
    }
}

void Vehicle::collect_inputs(std::vector<kvl::Animatable*>& list) const {
    list.push_back(PhysicsDummyAnimatable::instance());
    list.push_back(_body->object());
}

void Vehicle::collect_driven(std::vector<kvl::Object3D*>& list) const {
    for (const Wheel& wheel : _wheels)
        if (wheel.visual)
            list.push_back(wheel.visual);
}

std::unique_ptr<Vehicle> create_vehicle(const VehicleInfoInterface& info, SceneModel& model) {
    if (!(static_cast<unsigned int>(info.type_id()) == VehicleInfo::TYPE_ID))
        kvl::throw_check_failure(vehicle_detail::SOURCE, __LINE__,
                                 "(unsigned int)info.type_id() == VehicleInfo::TYPE_ID", std::string());
    return std::make_unique<Vehicle>(static_cast<const VehicleInfo&>(info), model);
}
