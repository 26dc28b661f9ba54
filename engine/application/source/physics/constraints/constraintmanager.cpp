#include "physics/constraints/constraintmanager.h"

#include "physics/bodies/body.h"
#include "physics/physics_queue.h"
#include "physics/scene.h"
#include "world/world.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "platform/physics/nx_actor.h"
#include "platform/physics/nx_scene.h"

#include "lua.h"

#include <cmath>
#include <cstdint>
#include <string>

int32_t IdPool::allocate() {
    if (_free_head < static_cast<int32_t>(_words.size())) {
        const int32_t index = _free_head;
        _free_head = -_words[static_cast<size_t>(index)];
        _words[static_cast<size_t>(index)] = 1;
        return index;
    }
    _words.push_back(1);
    ++_free_head;
    return static_cast<int32_t>(_words.size()) - 1;
}

int32_t IdPool::release(int32_t index) {
    // A free word holds the free list: one more release would corrupt it.
    if (!(index >= 0 && static_cast<size_t>(index) < _words.size() && _words[static_cast<size_t>(index)] > 0))
        kvl::throw_check_failure("engine/application/source/physics/constraintmanager", __LINE__,
                                 "id>=0 && id<_constraints.capacity()", std::string());
    int32_t& word = _words[static_cast<size_t>(index)];
    const int32_t left = --word;
    if (left == 0) {
        word = -_free_head;
        _free_head = index;
    }
    return left;
}

namespace constraint_manager_detail {

// A running step's results first: joints never change under a step.
void finish_step(World* world) {
    if (world && world->physics_scene() && world->physics_scene()->step_running())
        world->physics_scene()->fetch_results();
}

// The actor a side joins with: none for the world and for a fixed body.
NxActor* side_actor(ps3_name_collision::Body* body) {
    if (!body || !body->actor() || body->motion() == ps3_name_collision::Body::FIXED || !body->actor()->isDynamic())
        return nullptr;
    return body->actor();
}

bool has_actor_or_none(ps3_name_collision::Body* body) { return !body || body->actor(); }

// Side k of the descriptor moved from the body's frame into the world's.
void side_to_world(NxJointDesc& j, int k, const NxActor& actor) {
    const NxMat34 pose = actor.getGlobalPose();
    j.localNormal[k] = pose.M * j.localNormal[k];
    j.localAxis[k] = pose.M * j.localAxis[k];
    j.localAnchor[k] = pose * j.localAnchor[k];
}

bool is_slide(const ConstraintDesc& description) {
    return description.type == kvl::idstring("prismatic") || description.type == kvl::idstring("powered_prismatic");
}

// The slide's ends, in cm along the axis from where the joint stands now.
void add_limit_planes(NxJoint& joint, const ConstraintDesc& description) {
    joint.purgeLimitPlanes();
    const NxVec3 anchor = joint.getGlobalAnchor();
    const NxVec3 axis = joint.getGlobalAxis();
    joint.setLimitPoint(anchor, true);
    joint.addLimitPlane(-axis, anchor + axis * (description.max_limit * 0.01f), 0.0f);
    joint.addLimitPlane(axis, anchor + axis * (description.min_limit * 0.01f), 0.0f);
}

} // namespace constraint_manager_detail

NxJoint* create_joint(ConstraintDesc& description, NxScene& scene) {
    namespace detail = constraint_manager_detail;
    using ps3_name_collision::Body;
    if (!description.joint_desc || description.lost_body())
        return nullptr;
    Body* a = description.body_a.get();
    Body* b = description.body_b.get();
    if (!detail::has_actor_or_none(a) || !detail::has_actor_or_none(b))
        return nullptr;
    if (!(a && a->motion() == Body::DYNAMIC) && !(b && b->motion() == Body::DYNAMIC))
        return nullptr;
    NxActor* actor_a = detail::side_actor(a);
    NxActor* actor_b = detail::side_actor(b);
    if (!actor_a && !actor_b)
        return nullptr;
    NxJointDesc& j = *description.joint_desc;
    // The description keeps its body-local form for the next creation: a
    // descriptor's assignment copies the sides alone.
    NxDistanceJointDesc kept;
    static_cast<NxJointDesc&>(kept) = j;
    j.actor[0] = actor_a;
    j.actor[1] = actor_b;
    if (a && !actor_a)
        detail::side_to_world(j, 0, *a->actor());
    else if (b && !actor_b)
        detail::side_to_world(j, 1, *b->actor());
    if (!j.isValid()) {
        j = kept;
        kvl::throw_check_failure("engine/application/source/physics/constraintmanager", __LINE__, "isValid",
                                 std::string("Invalid desc ") + description.name.c_str());
    }
    NxJoint* joint = scene.createJoint(j);
    j = kept;
    if (joint && detail::is_slide(description))
        detail::add_limit_planes(*joint, description);
    return joint;
}

ConstraintManager::ConstraintManager(World* world) : _world(world) {
    register_instance(this);
    if (world && world->physics_scene())
        _scene = world->physics_scene()->scene();
}

ConstraintManager::~ConstraintManager() { clear(); }

bool ConstraintManager::in_use(int32_t id) const {
    return id >= 0 && static_cast<size_t>(id) < _constraints.size() && static_cast<size_t>(id) < _ids.size() &&
           _ids.words()[static_cast<size_t>(id)] > 0 && _constraints[static_cast<size_t>(id)].description;
}

// A freed id is refused like one outside the table: its slot is empty and its
// word belongs to the free list.
void ConstraintManager::check_id(int32_t id, int line) const {
    if (!in_use(id))
        kvl::throw_check_failure("engine/application/source/physics/constraintmanager", line,
                                 "id>=0 && id<_constraints.capacity()", std::string());
}

int32_t ConstraintManager::take_id() {
    const int32_t id = _ids.allocate();
    if (static_cast<size_t>(id) == _constraints.size())
        _constraints.emplace_back();
    return id;
}

int32_t ConstraintManager::add(std::unique_ptr<ConstraintDesc> description, bool enabled) {
    if (!description || description->type.is_null() || description->type.empty())
        return -1;
    const int32_t id = take_id();
    Slot& slot = _constraints[static_cast<size_t>(id)];
    slot.joint = nullptr;
    slot.enabled = enabled;
    slot.broken_reported = false;
    slot.description = std::move(description);
    if (enabled)
        add_joint(id);
    return id;
}

void ConstraintManager::remove(int32_t id) {
    check_id(id, __LINE__);
    Slot& slot = _constraints[static_cast<size_t>(id)];
    if (live_joint(id))
        remove_joint(id);
    slot.description.reset();
    slot.enabled = false;
    _ids.release(id);
}

void ConstraintManager::enable(int32_t id) {
    check_id(id, __LINE__);
    Slot& slot = _constraints[static_cast<size_t>(id)];
    if (slot.enabled)
        return;
    slot.enabled = true;
    add_joint(id);
}

void ConstraintManager::disable(int32_t id) {
    check_id(id, __LINE__);
    Slot& slot = _constraints[static_cast<size_t>(id)];
    if (!slot.enabled)
        return;
    slot.enabled = false;
    if (live_joint(id))
        remove_joint(id);
}

NxJoint* ConstraintManager::live_joint(int32_t id) {
    Slot& slot = _constraints[static_cast<size_t>(id)];
    if (slot.joint && !(_scene && _scene->hasJoint(slot.joint) &&
                        slot.joint->userData == reinterpret_cast<void*>(static_cast<intptr_t>(id))))
        slot.joint = nullptr;
    return slot.joint;
}

void ConstraintManager::add_joint(int32_t id) {
    Slot& slot = _constraints[static_cast<size_t>(id)];
    if (live_joint(id)) {
        kvl::log_wrn << "[ConstraintManager:enable]Trying to add already added constraint" << std::endl;
        return;
    }
    if (!_scene || !slot.description)
        return;
    if (slot.description->lost_body()) {
        report_broken(id);
        return;
    }
    constraint_manager_detail::finish_step(_world);
    if (NxJoint* joint = create_joint(*slot.description, *_scene)) {
        joint->userData = reinterpret_cast<void*>(static_cast<intptr_t>(id));
        slot.joint = joint;
    }
}

void ConstraintManager::report_broken(int32_t id) {
    Slot& slot = _constraints[static_cast<size_t>(id)];
    if (slot.broken_reported)
        return;
    slot.broken_reported = true;
    kvl::log_wrn << "[ConstraintManager] Constraint " << slot.description->name.c_str()
                 << " lost a body with its unit: it is broken and gets no joint." << std::endl;
}

void ConstraintManager::release_joint(NxJoint& joint) {
    constraint_manager_detail::finish_step(_world);
    _scene->releaseJoint(joint);
}

void ConstraintManager::remove_joint(int32_t id) {
    Slot& slot = _constraints[static_cast<size_t>(id)];
    NxJoint* joint = live_joint(id);
    if (!joint) {
        kvl::log_wrn << "[ConstraintManager:enable]Trying to disable constraint not added" << std::endl;
        return;
    }
    release_joint(*joint);
    slot.joint = nullptr;
}

void ConstraintManager::update(int32_t id) {
    check_id(id, __LINE__);
    Slot& slot = _constraints[static_cast<size_t>(id)];
    if (!slot.description)
        return;
    const ConstraintDesc& d = *slot.description;
    const bool ready = !d.lost_body() && constraint_manager_detail::has_actor_or_none(d.body_a.get()) &&
                       constraint_manager_detail::has_actor_or_none(d.body_b.get());
    if (slot.enabled && d.lost_body())
        report_broken(id);
    if (live_joint(id)) {
        if (!slot.enabled || !ready)
            remove_joint(id);
    } else if (slot.enabled && ready) {
        add_joint(id);
    }
}

void ConstraintManager::recreate(int32_t id) {
    check_id(id, __LINE__);
    if (!live_joint(id))
        return;
    remove_joint(id);
    add_joint(id);
}

void ConstraintManager::configure(int32_t id, kvl::idstring parameter, lua_State* L, int index) {
    check_id(id, __LINE__);
    ConstraintDesc* d = _constraints[static_cast<size_t>(id)].description.get();
    if (!d)
        return;
    const float value = static_cast<float>(lua_tonumber(L, index));
    const std::string kind = d->type.c_str();
    const std::string name = parameter.is_null() ? std::string() : std::string(parameter.c_str());
    if (kind == "powered_hinge") {
        if (name == "spring_constant")
            d->spring_constant = value;
        else if (name == "target_angle")
            d->target_angle = value * 0.017453292f;
    } else if (kind == "motor_hinge" || kind == "wheel") {
        if (name == "max_force")
            d->max_force = value;
        else if (name == "target_velocity")
            d->target_velocity = value;
    } else if (constraint_manager_detail::is_slide(*d)) {
        if (name == "min_limit")
            d->min_limit = value;
        else if (name == "max_limit")
            d->max_limit = value;
        if (NxJoint* joint = live_joint(id)) {
            constraint_manager_detail::finish_step(_world);
            constraint_manager_detail::add_limit_planes(*joint, *d);
        }
        return;
    } else {
        return;
    }
    configure_joint(id);
}

void ConstraintManager::configure_joint(int32_t id) {
    const ConstraintDesc& d = *_constraints[static_cast<size_t>(id)].description;
    NxJoint* joint = live_joint(id);
    if (!joint)
        return;
    NxD6JointDesc settings;
    joint->saveToDesc(settings);
    if (d.type == kvl::idstring("wheel")) {
        settings.twistDrive.forceLimit = d.max_force;
        settings.driveAngularVelocity = NxVec3(-d.target_velocity, 0.0f, 0.0f);
        if (d.target_velocity != 0.0f) {
            settings.twistDrive.driveType = NX_D6JOINT_DRIVE_VELOCITY;
        } else {
            settings.twistDrive.driveType = NX_D6JOINT_DRIVE_POSITION;
            // A side joined to the world stands still: its orientation is none.
            NxActor* first = settings.actor[0];
            NxActor* second = settings.actor[1];
            settings.driveOrientation =
                wheel_rest_orientation(first ? first->getGlobalOrientationQuat() : NxQuat(),
                                       second ? second->getGlobalOrientationQuat() : NxQuat());
        }
        PhysicsQueue::instance().load_joint_description(joint, settings);
        return;
    }
    // The hinges' spring and motor are set on the joint itself, after a
    // running step.
    if (d.type == kvl::idstring("powered_hinge")) {
        settings.twistDrive.spring = d.spring_constant;
        settings.driveOrientation = about_twist_axis(d.target_angle);
    } else {
        settings.twistDrive.forceLimit = d.max_force;
        settings.driveAngularVelocity = NxVec3(d.target_velocity, 0.0f, 0.0f);
    }
    constraint_manager_detail::finish_step(_world);
    joint->loadFromDesc(settings);
}

bool ConstraintManager::has_joint(int32_t id) const {
    check_id(id, __LINE__);
    return const_cast<ConstraintManager*>(this)->live_joint(id) != nullptr;
}

bool ConstraintManager::is_enabled(int32_t id) const {
    check_id(id, __LINE__);
    return _constraints[static_cast<size_t>(id)].enabled;
}

kvl::idstring ConstraintManager::constraint_type(int32_t id) const {
    check_id(id, __LINE__);
    const Slot& slot = _constraints[static_cast<size_t>(id)];
    return slot.description ? slot.description->type : kvl::idstring();
}

const ConstraintDesc* ConstraintManager::description(int32_t id) const {
    check_id(id, __LINE__);
    return _constraints[static_cast<size_t>(id)].description.get();
}

std::pair<ps3_name_collision::Body*, ps3_name_collision::Body*> ConstraintManager::bodies(int32_t id) const {
    const ConstraintDesc* d = _constraints[static_cast<size_t>(id)].description.get();
    return d ? std::make_pair(d->body_a.get(), d->body_b.get())
             : std::pair<ps3_name_collision::Body*, ps3_name_collision::Body*>(nullptr, nullptr);
}

NxJoint* ConstraintManager::joint(int32_t id) const {
    check_id(id, __LINE__);
    return const_cast<ConstraintManager*>(this)->live_joint(id);
}

void ConstraintManager::clear() {
    const std::vector<int32_t>& counts = _ids.words();
    for (size_t id = 0; id < _constraints.size() && id < counts.size(); ++id) {
        if (counts[id] < 1)
            continue;
        if (NxJoint* joint = live_joint(static_cast<int32_t>(id)))
            release_joint(*joint);
        _constraints[id].joint = nullptr;
        _constraints[id].description.reset();
    }
    _constraints.clear();
    _ids.clear();
}
