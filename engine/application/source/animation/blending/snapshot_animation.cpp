#include "animation/blending/snapshot_animation.h"

#include "animation/definitions/animatable_set.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"

namespace snapshot_animation_detail {

// The first object of that name in the tree below top, top included.
const kvl::Object3D* find_object(const kvl::Object3D* top, kvl::idstring name) {
    if (top == nullptr)
        return nullptr;
    if (top->name() == name)
        return top;
    for (const kvl::Object3D* child : top->children())
        if (const kvl::Object3D* found = find_object(child, name))
            return found;
    return nullptr;
}

} // namespace snapshot_animation_detail

namespace animation {

kvl::idstring SnapshotAnimation::name() const {
    static const kvl::idstring snapshot("<snapshot>");
    return snapshot;
}

void SnapshotAnimation::capture(const AnimatableSet& set, const Unit& unit) {
    _animatable_set = &set;
    _pose_positions.clear();
    _pose_rotations.clear();
    const kvl::Object3D* top = unit.root_object();
    // A unit that animation drives keeps its own place; otherwise its model's top object tells it.
    if (unit.animation_driven() || top == nullptr)
        _root = kvl::Matrix4::from_rotation_position(unit.rotation(), unit.position());
    else
        _root = kvl::Matrix4::from_rotation_position(kvl::GQuat::from_matrix(top->local_transform()),
                                                     top->local_transform().translation());
    kvl::Matrix4 inverse_root = _root;
    inverse_root.invert();
    for (int32_t i = 0; i < set.count(); ++i) {
        const kvl::Object3D* object = snapshot_animation_detail::find_object(top, set.name(i));
        if (object == nullptr)
            kvl::throw_check_failure("engine/application/source/animation/ik", __LINE__, "object != 0",
                                     "model " + unit.type_name().to_string() + " in unit " + unit.name().to_string() +
                                         " has no object named " + set.name(i).to_string());
        if (set.root(i)) {
            const kvl::Matrix4 relative = object->world_transform() * inverse_root;
            _pose_positions.push_back(relative.translation());
            _pose_rotations.push_back(kvl::GQuat::from_matrix(relative));
        } else {
            _pose_positions.push_back(object->local_transform().translation());
            _pose_rotations.push_back(kvl::GQuat::from_matrix(object->local_transform()));
        }
    }
}

void SnapshotAnimation::position(kvl::Vector3& out, int32_t index, float time) const {
    (void)time;
    out = _pose_positions[static_cast<size_t>(index)];
}

void SnapshotAnimation::rotation(kvl::GQuat& out, int32_t index, float time) const {
    (void)time;
    out = _pose_rotations[static_cast<size_t>(index)];
}

} // namespace animation
