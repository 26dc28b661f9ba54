#include "physics/physics_queue.h"

#include "physics/physics.h"

#include "korvelx/utility/error.h"

#include <cmath>
#include <string>

namespace physics_queue_detail {
const char* const source = "engine/application/source/physics/physics";

bool nice(const NxVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

NxForceMode force_mode(int32_t mode) { return static_cast<NxForceMode>(mode); }
} // namespace physics_queue_detail

using physics_queue_detail::force_mode;

PhysicsQueue& PhysicsQueue::instance() {
    static PhysicsQueue* queue = new PhysicsQueue();
    return *queue;
}

PhysicsQueue::PhysicsQueue() : _physics(Physics::instance()) {}

void PhysicsQueue::push(const Item& item) {
    if (_immediate) {
        item.execute();
        return;
    }
    _items.push_back(item);
}

void PhysicsQueue::run() {
    // Items that an execution adds run in this pass, after the earlier ones.
    for (size_t i = 0; i < _items.size(); ++i) {
        const Item item = _items[i];
        item.execute();
    }
    _items.clear();
    _owned_descriptions.clear();
}

void PhysicsQueue::Item::execute() const {
    switch (kind) {
    case 1: actor->moveGlobalPose(pose); break;
    case 2: actor->addForce(vector_a, force_mode(int_a), wake); break;
    case 3: actor->addForceAtPos(vector_a, vector_b, force_mode(int_a), true); break;
    case 4: actor->addTorque(vector_a, force_mode(int_a), true); break;
    case 5: actor->wakeUp(float_a); break;
    case 6: shape->isWheel()->setMotorTorque(float_a); break;
    case 7: shape->isWheel()->setBrakeTorque(float_a); break;
    case 8: shape->isWheel()->setSteerAngle(float_a); break;
    case 9: actor->setLinearVelocity(vector_a); break;
    case 10: actor->setAngularVelocity(vector_a); break;
    case 11: actor->setGlobalPosition(vector_a); break;
    case 12: actor->setGlobalOrientationQuat(quaternion); break;
    case 13: actor->moveGlobalPosition(vector_a); break;
    case 14: actor->moveGlobalOrientationQuat(quaternion); break;
    case 15: actor->setGlobalPose(pose); break;
    case 16: actor->setCMassOffsetLocalPosition(vector_a); break;
    case 17: actor->releaseShape(*shape); break;
    case 18: shape->setGroup(static_cast<NxCollisionGroup>(int_a & 0xFFFF)); break;
    case 19: shape->setGroupsMask(groups_mask); break;
    case 20: scene->releaseActor(*actor); break;
    case 21: Physics::instance()->release_convex_mesh(convex_mesh); break;
    case 22: Physics::instance()->release_triangle_mesh(triangle_mesh); break;
    case 23: shape->isSphere()->setRadius(float_a); break;
    case 24:
    case 25: shape->isCapsule()->setRadius(float_a); break;
    case 26: cloth->attachVertexToGlobalPosition(static_cast<NxU32>(int_a), vector_a); break;
    case 27: cloth->attachToShape(shape, static_cast<NxU32>(int_a)); break;
    case 28: cloth->attachToCollidingShapes(static_cast<NxU32>(int_a)); break;
    case 29: cloth->attachVertexToShape(static_cast<NxU32>(int_a), shape, vector_a, static_cast<NxU32>(int_b)); break;
    case 30: cloth->freeVertex(static_cast<NxU32>(int_a)); break;
    case 31: cloth->detachFromShape(shape); break;
    case 32: cloth->setExternalAcceleration(vector_a); break;
    case 33: cloth->addForceAtVertex(vector_a, static_cast<NxU32>(int_a), force_mode(int_b)); break;
    case 34: cloth->addForceAtPos(vector_a, float_a, float_b, force_mode(int_a)); break;
    case 35: cloth->tearVertex(static_cast<NxU32>(int_a), vector_a); break;
    case 36: shape->isWheel()->setLateralTireForceFunction(tire_function); break;
    case 37: shape->isWheel()->setLongitudalTireForceFunction(tire_function); break;
    case 38: actor->putToSleep(); break;
    case 39: actor->raiseActorFlag(static_cast<NxActorFlag>(int_a)); break;
    case 40: actor->clearActorFlag(static_cast<NxActorFlag>(int_a)); break;
    case 41: cloth->setFlags(cloth->getFlags() | static_cast<NxU32>(int_a)); break;
    case 42: cloth->setFlags(cloth->getFlags() & ~static_cast<NxU32>(int_a)); break;
    case 43: cloth->wakeUp(float_a); break;
    case 44: actor->createShape(*shape_description); break;
    case 45: actor->raiseBodyFlag(static_cast<NxBodyFlag>(int_a)); break;
    case 46: actor->clearBodyFlag(static_cast<NxBodyFlag>(int_a)); break;
    case 47: shape->setMaterial(static_cast<NxMaterialIndex>(int_a & 0xFFFF)); break;
    case 48: joint->loadFromDesc(*joint_description); break;
    case 49: cloth->setValidBounds(bounds); break;
    default:
        kvl::throw_check_failure(physics_queue_detail::source, __LINE__, "false",
                                 "Unknown item in physics queue " + std::to_string(kind));
    }
}

namespace physics_queue_detail {
PhysicsQueue::Item make(int32_t kind) {
    PhysicsQueue::Item item;
    item.kind = kind;
    return item;
}
} // namespace physics_queue_detail

using physics_queue_detail::make;

void PhysicsQueue::move_global_pose(NxActor* actor, const NxMat34& pose) {
    Item item = make(1);
    item.actor = actor;
    item.pose = pose;
    push(item);
}

void PhysicsQueue::add_force(NxActor* actor, const NxVec3& force, int32_t mode, bool wake) {
    if (!physics_queue_detail::nice(force))
        kvl::throw_check_failure(physics_queue_detail::source, __LINE__, "kvl::nice(v)", "bad force");
    Item item = make(2);
    item.actor = actor;
    item.vector_a = force;
    item.int_a = mode;
    item.wake = wake;
    push(item);
}

void PhysicsQueue::add_force_at_pos(NxActor* actor, const NxVec3& force, const NxVec3& position, int32_t mode) {
    Item item = make(3);
    item.actor = actor;
    item.vector_a = force;
    item.vector_b = position;
    item.int_a = mode;
    push(item);
}

void PhysicsQueue::add_torque(NxActor* actor, const NxVec3& torque, int32_t mode) {
    Item item = make(4);
    item.actor = actor;
    item.vector_a = torque;
    item.int_a = mode;
    push(item);
}

#define KVL_QUEUE_ACTOR_FLOAT(name, kind_number)                                                                  \
    void PhysicsQueue::name(NxActor* actor, float value) {                                                        \
        Item item = make(kind_number);                                                                            \
        item.actor = actor;                                                                                       \
        item.float_a = value;                                                                                     \
        push(item);                                                                                               \
    }
#define KVL_QUEUE_SHAPE_FLOAT(name, kind_number)                                                                  \
    void PhysicsQueue::name(NxShape* shape, float value) {                                                        \
        Item item = make(kind_number);                                                                            \
        item.shape = shape;                                                                                       \
        item.float_a = value;                                                                                     \
        push(item);                                                                                               \
    }
#define KVL_QUEUE_ACTOR_VECTOR(name, kind_number)                                                                 \
    void PhysicsQueue::name(NxActor* actor, const NxVec3& value) {                                                \
        Item item = make(kind_number);                                                                            \
        item.actor = actor;                                                                                       \
        item.vector_a = value;                                                                                    \
        push(item);                                                                                               \
    }
#define KVL_QUEUE_ACTOR_INT(name, kind_number)                                                                    \
    void PhysicsQueue::name(NxActor* actor, int32_t value) {                                                      \
        Item item = make(kind_number);                                                                            \
        item.actor = actor;                                                                                       \
        item.int_a = value;                                                                                       \
        push(item);                                                                                               \
    }
#define KVL_QUEUE_CLOTH_INT(name, kind_number)                                                                    \
    void PhysicsQueue::name(NxCloth* cloth, int32_t value) {                                                      \
        Item item = make(kind_number);                                                                            \
        item.cloth = cloth;                                                                                       \
        item.int_a = value;                                                                                       \
        push(item);                                                                                               \
    }

KVL_QUEUE_ACTOR_FLOAT(wake_up, 5)
KVL_QUEUE_SHAPE_FLOAT(set_motor_torque, 6)
KVL_QUEUE_SHAPE_FLOAT(set_brake_torque, 7)
KVL_QUEUE_SHAPE_FLOAT(set_steer_angle, 8)
KVL_QUEUE_ACTOR_VECTOR(set_linear_velocity, 9)
KVL_QUEUE_ACTOR_VECTOR(set_angular_velocity, 10)
KVL_QUEUE_ACTOR_VECTOR(set_global_position, 11)
KVL_QUEUE_ACTOR_VECTOR(set_mass_local_position, 16)
KVL_QUEUE_SHAPE_FLOAT(set_sphere_radius, 23)
KVL_QUEUE_SHAPE_FLOAT(set_capsule_radius, 24)
KVL_QUEUE_CLOTH_INT(cloth_attach_to_colliding_shapes, 28)
KVL_QUEUE_CLOTH_INT(cloth_free_vertex, 30)
KVL_QUEUE_ACTOR_INT(raise_actor_flag, 39)
KVL_QUEUE_ACTOR_INT(clear_actor_flag, 40)
KVL_QUEUE_CLOTH_INT(raise_cloth_flags, 41)
KVL_QUEUE_CLOTH_INT(clear_cloth_flags, 42)
KVL_QUEUE_ACTOR_INT(raise_body_flag, 45)
KVL_QUEUE_ACTOR_INT(clear_body_flag, 46)

#undef KVL_QUEUE_ACTOR_FLOAT
#undef KVL_QUEUE_SHAPE_FLOAT
#undef KVL_QUEUE_ACTOR_VECTOR
#undef KVL_QUEUE_ACTOR_INT
#undef KVL_QUEUE_CLOTH_INT

void PhysicsQueue::set_global_orientation(NxActor* actor, const NxQuat& rotation) {
    Item item = make(12);
    item.actor = actor;
    item.quaternion = rotation;
    push(item);
}

void PhysicsQueue::set_global_pose(NxActor* actor, const NxMat34& pose) {
    Item item = make(15);
    item.actor = actor;
    item.pose = pose;
    push(item);
}

void PhysicsQueue::release_shape(NxActor* actor, NxShape* shape) {
    Item item = make(17);
    item.actor = actor;
    item.shape = shape;
    push(item);
}

void PhysicsQueue::set_shape_group(NxShape* shape, int32_t group) {
    Item item = make(18);
    item.shape = shape;
    item.int_a = group;
    push(item);
}

void PhysicsQueue::set_shape_groups_mask(NxShape* shape, const NxGroupsMask& mask) {
    Item item = make(19);
    item.shape = shape;
    item.groups_mask = mask;
    push(item);
}

void PhysicsQueue::release_actor(NxScene* scene, NxActor* actor) {
    Item item = make(20);
    item.scene = scene;
    item.actor = actor;
    push(item);
}

void PhysicsQueue::release_convex_mesh(NxConvexMesh* mesh) {
    Item item = make(21);
    item.convex_mesh = mesh;
    push(item);
}

void PhysicsQueue::release_triangle_mesh(NxTriangleMesh* mesh) {
    Item item = make(22);
    item.triangle_mesh = mesh;
    push(item);
}

void PhysicsQueue::cloth_attach_vertex_to_position(NxCloth* cloth, int32_t vertex, const NxVec3& position) {
    Item item = make(26);
    item.cloth = cloth;
    item.int_a = vertex;
    item.vector_a = position;
    push(item);
}

void PhysicsQueue::cloth_attach_to_shape(NxCloth* cloth, NxShape* shape, int32_t flags) {
    Item item = make(27);
    item.cloth = cloth;
    item.shape = shape;
    item.int_a = flags;
    push(item);
}

void PhysicsQueue::cloth_attach_vertex_to_shape(NxCloth* cloth, int32_t vertex, NxShape* shape, const NxVec3& local,
                                                int32_t flags) {
    Item item = make(29);
    item.cloth = cloth;
    item.int_a = vertex;
    item.shape = shape;
    item.vector_a = local;
    item.int_b = flags;
    push(item);
}

void PhysicsQueue::cloth_detach_from_shape(NxCloth* cloth, NxShape* shape) {
    Item item = make(31);
    item.cloth = cloth;
    item.shape = shape;
    push(item);
}

void PhysicsQueue::cloth_set_acceleration(NxCloth* cloth, NxVec3 acceleration) {
    Item item = make(32);
    item.cloth = cloth;
    item.vector_a = acceleration;
    push(item);
}

void PhysicsQueue::cloth_add_force_at_vertex(NxCloth* cloth, const NxVec3& force, int32_t vertex, int32_t mode) {
    Item item = make(33);
    item.cloth = cloth;
    item.vector_a = force;
    item.int_a = vertex;
    item.int_b = mode;
    push(item);
}

void PhysicsQueue::cloth_add_force_at_pos(NxCloth* cloth, const NxVec3& position, float magnitude, float radius,
                                          int32_t mode) {
    Item item = make(34);
    item.cloth = cloth;
    item.vector_a = position;
    item.float_a = magnitude;
    item.float_b = radius;
    item.int_a = mode;
    push(item);
}

void PhysicsQueue::cloth_tear_vertex(NxCloth* cloth, int32_t vertex, const NxVec3& normal) {
    Item item = make(35);
    item.cloth = cloth;
    item.int_a = vertex;
    item.vector_a = normal;
    push(item);
}

void PhysicsQueue::set_lateral_tire_function(NxShape* wheel, const NxTireFunctionDesc& function) {
    Item item = make(36);
    item.shape = wheel;
    item.tire_function = function;
    push(item);
}

void PhysicsQueue::set_longitudinal_tire_function(NxShape* wheel, const NxTireFunctionDesc& function) {
    Item item = make(37);
    item.shape = wheel;
    item.tire_function = function;
    push(item);
}

void PhysicsQueue::put_to_sleep(NxActor* actor) {
    Item item = make(38);
    item.actor = actor;
    push(item);
}

void PhysicsQueue::cloth_wake_up(NxCloth* cloth, float counter) {
    Item item = make(43);
    item.cloth = cloth;
    item.float_a = counter;
    push(item);
}

void PhysicsQueue::create_shape(NxActor* actor, const NxShapeDesc* description) {
    Item item = make(44);
    item.actor = actor;
    item.shape_description = description;
    push(item);
}

void PhysicsQueue::set_shape_material(NxShape* shape, int32_t material) {
    Item item = make(47);
    item.shape = shape;
    item.int_a = material;
    push(item);
}

void PhysicsQueue::load_joint_description(NxJoint* joint, const NxD6JointDesc& description) {
    _owned_descriptions.push_back(std::make_unique<NxD6JointDesc>(description));
    Item item = make(48);
    item.joint = joint;
    item.joint_description = _owned_descriptions.back().get();
    push(item);
}

void PhysicsQueue::cloth_set_valid_bounds(NxCloth* cloth, const NxBounds3& bounds) {
    Item item = make(49);
    item.cloth = cloth;
    item.bounds = bounds;
    push(item);
}
