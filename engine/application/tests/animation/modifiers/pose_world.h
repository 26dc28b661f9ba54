#pragma once
// Where a unit's object stands in a blender pose: the pose entries of the
// objects above it composed down from the model's top, onto the world
// transform of the top's parent.
#include "animation/blending/pose_entry.h"
#include "animation/definitions/animatable_set.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/maths/matrix4.h"

#include <vector>

namespace modifier_test {

inline kvl::Matrix4 pose_world(const Unit& unit, const animation::AnimatableSet& bones,
                               const std::vector<animation::PoseEntry>& pose, const char* name) {
    std::vector<kvl::Object3D*> path;
    for (kvl::Object3D* o = unit.scene_model()->object(kvl::idstring(name));
         o && unit.scene_model()->object(o->name()) == o; o = o->parent())
        path.insert(path.begin(), o);
    kvl::Matrix4 world =
        path.front()->parent() ? path.front()->parent()->world_transform() : kvl::Matrix4::identity();
    for (kvl::Object3D* o : path) {
        const animation::PoseEntry& entry = pose[static_cast<size_t>(bones.index(o->name()))];
        world = kvl::Matrix4::from_rotation_position(entry.rotation, entry.position) * world;
    }
    return world;
}

} // namespace modifier_test
