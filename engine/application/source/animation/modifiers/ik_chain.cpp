#include "animation/modifiers/ik_chain.h"

#include "animation/definitions/animatable_set.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/geometry/affine_product.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"


namespace {
namespace ik_chain_detail {

// Where the chain's mode checks say they failed.
constexpr const char* source_path = "engine/application/source/animation/ik";

// The first bone of the name, or -1.
int32_t bone_index(const animation::AnimatableSet& set, kvl::idstring name) {
    for (int32_t i = 0; i < set.count(); ++i)
        if (set.name(i) == name)
            return i;
    return -1;
}

} // namespace ik_chain_detail
} // namespace

namespace animation {

IKChain::IKChain(const Unit* unit, kvl::Object3D* end, const AnimatableSet* animatable_set) {
    const SceneModel* model = unit ? unit->scene_model() : nullptr;
    struct Found {
        kvl::Object3D* object;
        int32_t index;
    };
    std::vector<Found> path;
    for (kvl::Object3D* object = end; object && model; object = object->parent()) {
        if (model->object(object->name()) != object)
            break;
        const int32_t index = ik_chain_detail::bone_index(*animatable_set, object->name());
        if (index != -1)
            _animated = true;
        path.push_back({object, index});
    }
    _index_map.assign(static_cast<size_t>(animatable_set->count()), -1);
    _elements.reserve(path.size());
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        Element element;
        element.local = it->object->local_transform();
        element.world = it->object->world_transform();
        element.animatable_index = it->index;
        element.object = it->object;
        if (it->index != -1)
            _index_map[static_cast<size_t>(it->index)] = count();
        _elements.push_back(element);
    }
    _mode = LOCAL;
}

void IKChain::from_pose(const std::vector<PoseEntry>& pose) {
    for (Element& element : _elements) {
        const int32_t index = element.animatable_index;
        if (index != -1 && pose[static_cast<size_t>(index)].changed) {
            const PoseEntry& entry = pose[static_cast<size_t>(index)];
            element.local = kvl::Matrix4::from_rotation_position(entry.rotation, entry.position);
        } else {
            element.local = element.object->local_transform();
        }
    }
    _mode = LOCAL;
}

void IKChain::to_world() {
    if (_mode == WORLD)
        return;
    for (size_t i = 0; i < _elements.size(); ++i) {
        Element& element = _elements[i];
        if (i > 0) {
            element.world = kvl::affine_product(element.local, _elements[i - 1].world);
        } else {
            const kvl::Object3D* parent = element.object->parent();
            element.world = parent ? kvl::affine_product(element.local, parent->world_transform()) : element.local;
        }
    }
    _mode = WORLD;
}

void IKChain::to_local() {
    if (_mode == LOCAL)
        return;
    for (size_t i = 0; i < _elements.size(); ++i) {
        Element& element = _elements[i];
        if (i > 0) {
            element.local = kvl::affine_product(element.world, kvl::affine_inverse(_elements[i - 1].world));
        } else {
            const kvl::Object3D* parent = element.object->parent();
            element.local = parent ? kvl::affine_product(element.world, kvl::affine_inverse(parent->world_transform()))
                                   : element.world;
        }
    }
    _mode = LOCAL;
}

kvl::Matrix4& IKChain::world(int32_t i) {
    if (_mode != WORLD)
        kvl::throw_check_failure(ik_chain_detail::source_path, 85, "_mode == WORLD",
                                 "Cannot get world when in local mode.");
    return _elements[static_cast<size_t>(i)].world;
}

kvl::Matrix4& IKChain::local(int32_t i) {
    if (_mode != LOCAL)
        kvl::throw_check_failure(ik_chain_detail::source_path, 91, "_mode == LOCAL",
                                 "Cannot get local when in world mode.");
    return _elements[static_cast<size_t>(i)].local;
}

void IKChain::write_local(int32_t i, std::vector<PoseEntry>& pose) {
    const int32_t index = _elements[static_cast<size_t>(i)].animatable_index;
    if (index < 0 || static_cast<size_t>(index) >= pose.size())
        return;
    const kvl::Matrix4& matrix = local(i);
    PoseEntry& entry = pose[static_cast<size_t>(index)];
    entry.rotation = kvl::GQuat::from_matrix(matrix);
    entry.position = matrix.translation();
    entry.changed = 1;
}

} // namespace animation

namespace animation {

kvl::Object3D* model_object(const Unit* unit, kvl::idstring name) {
    if (!unit || !unit->scene_model() || name.empty())
        return nullptr;
    return unit->scene_model()->object(name);
}

} // namespace animation
