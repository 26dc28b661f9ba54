// A body's life: construction, the actor made, parked and released, the
// enable mask and the motion kind.
#include "physics/bodies/body.h"

#include "context/context.h"
#include "physics/bodies/body_pool.h"
#include "physics/physics_queue.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"
#include "physics/shapes/shape_builder.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "lua.h"

#include <memory>

namespace {

std::unique_ptr<PhysicsDummyAnimatable>& body_dummy_slot() {
    static std::unique_ptr<PhysicsDummyAnimatable> dummy;
    return dummy;
}

bool body_editor_mode() {
    const Context* context = Context::instance();
    return context && context->_editor;
}

} // namespace

kvl::Matrix4 matrix4_from_nx_mat34(const NxMat34& pose) {
    kvl::Matrix4 matrix = kvl::Matrix4::identity();
    // Column i of the pose becomes row i of the engine matrix.
    for (int i = 0; i < 3; ++i) {
        const NxVec3 column = pose.M.getColumn(i);
        matrix.m[i][0] = column.x;
        matrix.m[i][1] = column.y;
        matrix.m[i][2] = column.z;
        matrix.m[i][3] = 0.0f;
    }
    matrix.m[3][0] = pose.t.x * 100.0f;
    matrix.m[3][1] = pose.t.y * 100.0f;
    matrix.m[3][2] = pose.t.z * 100.0f;
    matrix.m[3][3] = 1.0f;
    return matrix;
}

PhysicsDummyAnimatable::PhysicsDummyAnimatable() { set_name(kvl::idstring("PhysicsDummyAnimatable")); }

PhysicsDummyAnimatable* PhysicsDummyAnimatable::instance() {
    auto& slot = body_dummy_slot();
    if (!slot)
        slot.reset(new PhysicsDummyAnimatable());
    return slot.get();
}

void PhysicsDummyAnimatable::destroy() { body_dummy_slot().reset(); }

namespace ps3_name_collision {

Body::Body(PhysicsScene* scene, ShapeBuilder* builder, const BodyTemplate& body_template, kvl::Object3D* object,
           bool is_phantom)
    : _scene(scene), _object(object), _max_velocity(body_template.max_velocity), _shape_builder(builder),
      _tag(body_template.tag), _template(body_template), _is_phantom(is_phantom) {
    KVL_CHECK(object != nullptr);
    set_name(_template.name);
    switch (_template.motion_type) {
    case 0:
        _motion = FIXED;
        break;
    case 1:
        _motion = body_editor_mode() ? KEYFRAMED : FIXED;
        break;
    case 2:
        _motion = KEYFRAMED;
        break;
    default:
        _motion = DYNAMIC;
        break;
    }
    _position = _previous_position = object->position();
    _rotation = _previous_rotation = kvl::GQuat::from_matrix(object->world_transform());
    for (const ShapeBuilder::ShapeEntry& entry : builder->shape_entries())
        _actor_desc.shapes.push_back(entry.desc.get());
    if (!_template.collision_effect.is_null() && !_template.collision_effect.empty())
        add_contact_listener();
    if (!_template.collision_script_tag.is_null() && !_template.collision_script_tag.empty())
        add_contact_listener();
    if (_template.flags & body_flags::POOLED)
        _pool = BodyPool::acquire();
}

Body::~Body() {
    if (_pool) {
        if (_actor)
            _pool->lower_active();
        BodyPool::release();
    }
    PhysicsQueue& queue = PhysicsQueue::instance();
    NxScene* nx = _scene ? _scene->scene() : nullptr;
    for (NxActor* each : {_actor, _fixed_actor_cache}) {
        if (each && nx) {
            each->userData = nullptr;
            queue.release_actor(nx, each);
        }
    }
}

bool Body::moves() const { return _motion != FIXED && _template.motion_type != 1; }

void Body::collect_dependencies(std::vector<kvl::Object3D*>& objects) {
    if (_motion != DYNAMIC && _object)
        objects.push_back(_object);
}

void Body::collect_dependencies(std::vector<kvl::Animatable*>& before) const {
    if (_motion == DYNAMIC)
        before.push_back(PhysicsDummyAnimatable::instance());
    else if (_object)
        before.push_back(_object);
}

void Body::collect_dependents(std::vector<kvl::Animatable*>& after) const {
    if (_motion == DYNAMIC && _object)
        after.push_back(_object);
}

int32_t Body::shape_group() const {
    if (collisions_disabled())
        return 5;
    return (_template.flags & body_flags::MINOR_BODY) ? 1 : 0;
}

void Body::create_actor() {
    if (_actor)
        return;
    if (_fixed_actor_cache) {
        _actor = _fixed_actor_cache;
        _fixed_actor_cache = nullptr;
        unpark_actor();
        if (_motion == DYNAMIC)
            detach_object();
        return;
    }
    _actor_desc.globalPose = nx_mat34_from_matrix4(_object->world_transform());
    _actor_desc.name = _template.name.is_null() ? nullptr : _template.name.c_str();
    _body_desc = NxBodyDesc();
    _body_desc.wakeUpCounter = 0.4f;
    _body_desc.linearDamping = 0.0f;
    _body_desc.angularDamping = 0.05f;
    _body_desc.flags = 0x900;
    const bool dynamic_actor = moves();
    if (dynamic_actor) {
        _body_desc.linearDamping = _template.linear_damping;
        _body_desc.angularDamping = _template.angular_damping;
        _body_desc.solverIterationCount = static_cast<NxU32>(_template.solver_iteration_count);
        _body_desc.maxAngularVelocity = _template.max_angular_velocity;
        // The layer has no sleep-energy test: a given energy keeps the
        // default sleep velocities.
        if (!_template.has_sleep_energy) {
            _body_desc.sleepLinearVelocity = _template.sleep_linear_velocity;
            _body_desc.sleepAngularVelocity = _template.sleep_angular_velocity;
        }
        if (!(_template.flags & body_flags::ACTIVATE_ON_SPAWN))
            _body_desc.wakeUpCounter = 0.0f;
        if (_motion == KEYFRAMED)
            _body_desc.flags |= NX_BF_KINEMATIC;
        _actor_desc.body = &_body_desc;
    } else {
        _actor_desc.body = nullptr;
    }
    _actor_desc.flags = 0;
    if (collisions_disabled())
        _actor_desc.flags |= (_template.flags & (body_flags::FINDABLE | body_flags::COLLIDES_WITH_MOVER))
                                 ? NX_AF_DISABLE_RESPONSE
                                 : NX_AF_DISABLE_COLLISION;
    NxMaterialDesc material;
    material.staticFriction = material.dynamicFriction = _template.friction;
    material.restitution = _template.restitution;
    if (_template.anisotropic_friction != _template.friction) {
        material.flags |= NX_MF_ANISOTROPIC;
        material.staticFrictionV = material.dynamicFrictionV = _template.anisotropic_friction;
        const kvl::Vector3 direction = kvl::normalized_or_zero(_template.friction_direction);
        material.dirOfAnisotropy = NxVec3(direction.x, direction.y, direction.z);
    }
    const NxMaterialIndex material_index = _scene->get_material(material);
    const std::array<uint32_t, 4> mask = groups_mask();
    bool any_mesh = false;
    bool all_meshes = !_actor_desc.shapes.empty();
    for (NxShapeDesc* shape : _actor_desc.shapes) {
        shape->group = static_cast<NxCollisionGroup>(shape_group());
        shape->materialIndex = material_index;
        shape->groupsMask.bits0 = mask[0];
        shape->groupsMask.bits1 = mask[1];
        shape->groupsMask.bits2 = mask[2];
        shape->groupsMask.bits3 = mask[3];
        if (shape->type == NX_SHAPE_MESH)
            any_mesh = true;
        else
            all_meshes = false;
    }
    if (_motion == DYNAMIC && any_mesh)
        return;
    if (dynamic_actor) {
        if (all_meshes) {
            _body_desc.mass = 1.0f;
            _body_desc.massSpaceInertia = NxVec3(1.0f, 1.0f, 1.0f);
            _actor_desc.density = 0.0f;
        } else {
            _actor_desc.density = 1.0f;
        }
        const std::string where = _template.name.to_string() + " in " +
                                  (_unit ? _unit->name().to_string() : std::string());
        KVL_CHECK_MSG(_body_desc.mass >= 0.0f, where);
    }
    if (_template.sweep) {
        size_t sweep_shape = 0;
        const size_t n = _shape_builder->shape_entries().size();
        while (sweep_shape < n && !_shape_builder->shape_entries()[sweep_shape].enabled)
            ++sweep_shape;
        KVL_CHECK_MSG(sweep_shape < n, "No shapes to sweep");
        float sweep_velocity = 150.0f;
        if (PhysicsSettings* settings = PhysicsSettings::instance())
            sweep_velocity = settings->tweak(kvl::idstring("sweep_velocity"), 150.0f);
        _body_desc.CCDMotionThreshold = static_cast<float>(static_cast<int>(sweep_velocity)) * 0.01f;
    }
    if (_shape_builder->shape_entries().empty() && !dynamic_actor)
        return;
    _actor_desc.userData = this;
    if (_motion == DYNAMIC && _shape_builder->total_mass() == 0.0f)
        return;
    if (_scene->step_running())
        _scene->fetch_results();
    _actor = _scene->scene()->createActor(_actor_desc);
    KVL_CHECK_MSG(_actor, "Cannot create body " + _template.name.to_string() + " in " +
                              (_unit ? _unit->name().to_string() : std::string()));
    if (_motion == DYNAMIC)
        detach_object();
    ignore_pairs_in_unit();
    if (_contact_listener_count > 0)
        _actor->setGroup(1);
    if (_pool) {
        _pool->add(*this);
        // A pool without room evicts the newest too.
        if (!_actor)
            return;
    }
    _shape_builder->release_disabled_shapes(_actor);
    for (const auto& [shape_name, on] : _shape_overrides) {
        if (on)
            _shape_builder->enable_shape(_actor, shape_name);
        else
            _shape_builder->disable_shape(_actor, shape_name);
    }
}

void Body::ignore_pairs_in_unit() {
    if (!_unit || _template.collision_group == -1)
        return;
    const bool hardware = (_template.flags & body_flags::HARDWARE) != 0;
    for (size_t i = 0; Body* other = _unit->object_at(i); ++i) {
        NxActor* theirs = other->_actor ? other->_actor : other->_fixed_actor_cache;
        if (other == this || !theirs || (_motion == FIXED && other->_motion == FIXED))
            continue;
        if (!_template.collides_with(other->_template) &&
            hardware == ((other->_template.flags & body_flags::HARDWARE) != 0) && _actor->getNbShapes() > 0 &&
            theirs->getNbShapes() > 0)
            _scene->scene()->setActorPairFlags(*_actor, *theirs, NX_IGNORE_PAIR);
    }
}

void Body::disable_collision_with_unit(Unit& unit) {
    if (!_actor)
        return;
    for (size_t i = 0; Body* other = unit.object_at(i); ++i)
        if (other->_actor && other->_actor != _actor)
            _scene->scene()->setActorPairFlags(*_actor, *other->_actor, NX_IGNORE_PAIR);
}

bool Body::may_park_actor() const {
    if (PhysicsSettings* settings = PhysicsSettings::instance())
        if (settings->tweak(kvl::idstring("disable_with_groups"), 1.0f) == 0.0f)
            return false;
    if (_template.flags & (body_flags::POOLED | body_flags::HARDWARE))
        return false;
    if (editable())
        return !body_editor_mode();
    return true;
}

void Body::queue_pose_of_object(bool teleport) {
    const NxMat34 pose = nx_mat34_from_matrix4(_object->world_transform());
    if (teleport)
        PhysicsQueue::instance().set_global_pose(_actor, pose);
    else
        PhysicsQueue::instance().move_global_pose(_actor, pose);
}

void Body::park_actor() {
    PhysicsQueue& queue = PhysicsQueue::instance();
    if (_motion == DYNAMIC)
        queue.raise_body_flag(_actor, NX_BF_KINEMATIC);
    queue.raise_actor_flag(_actor, NX_AF_DISABLE_COLLISION);
    NxGroupsMask parked;
    parked.bits0 = 8;
    for (NxU32 i = 0; i < _actor->getNbShapes(); ++i) {
        queue.set_shape_group(_actor->getShapes()[i], 4);
        queue.set_shape_groups_mask(_actor->getShapes()[i], parked);
    }
    if (_motion != FIXED)
        queue.set_global_pose(_actor, nx_mat34_from_matrix4(_object->world_transform()));
}

void Body::give_shapes_their_groups(NxActor* actor) {
    PhysicsQueue& queue = PhysicsQueue::instance();
    const std::array<uint32_t, 4> mask = groups_mask();
    NxGroupsMask groups;
    groups.bits0 = mask[0];
    groups.bits1 = mask[1];
    groups.bits2 = mask[2];
    groups.bits3 = mask[3];
    for (NxU32 i = 0; i < actor->getNbShapes(); ++i) {
        queue.set_shape_group(actor->getShapes()[i], shape_group());
        queue.set_shape_groups_mask(actor->getShapes()[i], groups);
    }
}

// The live actor's collision flags and shape groups as the template and the
// motion kind want them.
void Body::restore_collision_flags() {
    PhysicsQueue& queue = PhysicsQueue::instance();
    if (_motion == DYNAMIC)
        queue.clear_body_flag(_actor, NX_BF_KINEMATIC);
    queue.clear_actor_flag(_actor, NX_AF_DISABLE_COLLISION);
    queue.clear_actor_flag(_actor, NX_AF_DISABLE_RESPONSE);
    if (collisions_disabled())
        queue.raise_actor_flag(_actor, (_template.flags & (body_flags::FINDABLE | body_flags::COLLIDES_WITH_MOVER))
                                           ? NX_AF_DISABLE_RESPONSE
                                           : NX_AF_DISABLE_COLLISION);
    give_shapes_their_groups(_actor);
}

void Body::unpark_actor() {
    restore_collision_flags();
    PhysicsQueue& queue = PhysicsQueue::instance();
    if (_motion != FIXED)
        queue.set_global_pose(_actor, nx_mat34_from_matrix4(_object->world_transform()));
}

void Body::release_actor() {
    if (!_actor)
        return;
    if (may_park_actor()) {
        KVL_CHECK(_fixed_actor_cache == 0);
        park_actor();
        _fixed_actor_cache = _actor;
    } else {
        PhysicsQueue::instance().release_actor(_scene->scene(), _actor);
    }
    _actor = nullptr;
    reattach_object();
    if (_pool)
        _pool->lower_active();
}

bool Body::set_enabled_bits(uint32_t bits, bool on, bool inherit_velocity) {
    if (on)
        _enable_bits |= bits;
    else
        _enable_bits &= ~bits;
    const bool now_enabled = enabled();
    if (now_enabled == (_actor != nullptr))
        return now_enabled;
    if (now_enabled) {
        create_actor();
        if (inherit_velocity && _actor && _motion == DYNAMIC && _animation_dt > 0.00001f) {
            PhysicsQueue& queue = PhysicsQueue::instance();
            const kvl::Vector3 v = (_position - _previous_position) * (1.0f / _animation_dt) * 0.01f;
            queue.set_linear_velocity(_actor, NxVec3(v.x, v.y, v.z));
            const kvl::GQuat relative = _rotation * _previous_rotation.invert();
            if (std::fabs(relative.w) < 0.9999f) {
                kvl::Vector3 axis;
                float angle = 0.0f;
                relative.to_axis_angle(axis, angle);
                const kvl::Vector3 w = axis * (angle / _animation_dt);
                queue.set_angular_velocity(_actor, NxVec3(w.x, w.y, w.z));
            }
        }
        _position = _object->position();
        _rotation = kvl::GQuat::from_matrix(_object->world_transform());
    } else {
        release_actor();
    }
    // The unit's update state comes with the scene model.
    return false;
}

void Body::set_motion_type(int32_t kind) {
    if (_motion == FIXED)
        return;
    if (kind == FIXED)
        kind = KEYFRAMED;
    if (kind == _motion)
        return;
    _motion = kind;
    if (!_actor)
        return;
    PhysicsQueue& queue = PhysicsQueue::instance();
    if (kind == KEYFRAMED) {
        queue.raise_body_flag(_actor, NX_BF_KINEMATIC);
        reattach_object();
    } else {
        detach_object();
        queue.clear_body_flag(_actor, NX_BF_KINEMATIC);
        queue.set_global_pose(_actor, nx_mat34_from_matrix4(_object->world_transform()));
        queue.wake_up(_actor, 0.4f);
    }
}

void Body::replace(Body& other) {
    if (other._unit != _unit) {
        kvl::log_err << "[Body:replace] Replaced body must belong to same unit.\n" << std::flush;
        return;
    }
    if (!other._actor) {
        kvl::log_err << "[Body:replace] Replaced body must be enabled.\n" << std::flush;
        return;
    }
    if (_actor) {
        kvl::log_err << "[Body:replace] Replacing body must not be enabled.\n" << std::flush;
        return;
    }
    const NxMat34 pose = other._actor->getGlobalPose();
    const NxVec3 linear = other._actor->getLinearVelocity();
    const NxVec3 angular = other._actor->getAngularVelocity();
    other.reattach_object();
    other.set_enabled_bits(ENABLE_SCRIPT, false, true);
    set_enabled_bits(ENABLE_SCRIPT, true, true);
    if (!_actor)
        return;
    PhysicsQueue& queue = PhysicsQueue::instance();
    queue.set_global_pose(_actor, pose);
    queue.set_linear_velocity(_actor, linear);
    queue.set_angular_velocity(_actor, angular);
}

void Body::detach_object() {
    if (!_object || !_object->parent())
        return;
    const kvl::Matrix4 world = _object->world_transform();
    _parent_link.set(_object->parent());
    _object->unlink();
    _object->set_world_transform(world);
    _object->update_world_transform();
}

void Body::reattach_object() {
    kvl::Object3D* parent = _parent_link.get();
    if (!parent || !_object || _object->parent())
        return;
    const kvl::Matrix4 world = _object->world_transform();
    _object->link(parent);
    _object->update_world_transform();
    _object->set_world_transform(world);
    _object->update_world_transform();
    _parent_link.set(nullptr);
}

} // namespace ps3_name_collision
