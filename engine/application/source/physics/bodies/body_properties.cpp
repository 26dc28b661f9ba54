// Body values that scripts read and set: the centre of mass on the object,
// the oriented box, water density, friction and sphere radius.
#include "physics/bodies/body.h"

#include "physics/physics_queue.h"
#include "physics/scene.h"
#include "physics/shapes/shape_builder.h"

#include "korvelx/scene/object3d.h"

namespace ps3_name_collision {

kvl::Vector3 Body::center_of_mass() const { return center_of_mass_position() + position() - _object->position(); }

kvl::OOBB Body::oobb() const {
    kvl::OOBB box;
    box.set_from_box(_shape_builder->bounds_min(), _shape_builder->bounds_max(), global_pose_matrix());
    return box;
}

float Body::water_density() const { return _template.water_density > 0.0f ? _template.water_density : density(); }

float Body::water_volume() const {
    const float density = water_density();
    return density > 0.0f ? mass() / density * 1000000.0f : 0.0f;
}

int32_t Body::set_water_state(float fraction, const kvl::Vector3* position, const kvl::Vector3* normal,
                              kvl::idstring surface) {
    if (position)
        _water_position = *position;
    if (normal)
        _water_normal = *normal;
    if (surface != kvl::idstring(""))
        _water_surface = surface;
    const bool entering = fraction != 0.0f;
    if (!_actor || entering == (_in_water != 0.0f)) {
        _in_water = fraction;
        return 0;
    }
    _in_water = fraction;
    return entering ? 1 : 2;
}

void Body::set_friction(float friction, float second) {
    if (!_actor || _actor->getNbShapes() == 0 || !_scene)
        return;
    NxShape* const* shapes = _actor->getShapes();
    NxMaterialDesc material;
    if (const NxMaterial* first = _scene->scene()->getMaterialFromIndex(shapes[0]->getMaterial()))
        material = first->desc();
    material.staticFriction = material.dynamicFriction = friction;
    material.staticFrictionV = material.dynamicFrictionV = friction;
    material.flags &= ~static_cast<NxU32>(NX_MF_ANISOTROPIC);
    if (second >= 0.0f) {
        material.staticFrictionV = material.dynamicFrictionV = second;
        if (second != friction)
            material.flags |= NX_MF_ANISOTROPIC;
    }
    const NxMaterialIndex index = _scene->get_material(material);
    PhysicsQueue& queue = PhysicsQueue::instance();
    for (NxU32 i = 0; i < _actor->getNbShapes(); ++i)
        queue.set_shape_material(shapes[i], index);
}

void Body::set_sphere_radius(float radius) {
    if (!_actor || _actor->getNbShapes() != 1)
        return;
    NxShape* shape = _actor->getShapes()[0];
    if (shape->isSphere())
        PhysicsQueue::instance().set_sphere_radius(shape, radius * 0.01f);
    else if (shape->isCapsule())
        PhysicsQueue::instance().set_capsule_radius(shape, radius * 0.01f);
}

void Body::interpolate(int32_t steps) {
    _network.interpolating = true;
    _network.steps_left = steps;
}

} // namespace ps3_name_collision
