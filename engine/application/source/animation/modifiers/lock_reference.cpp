#include "animation/modifiers/lock_reference.h"

#include "korvelx/scene/object3d.h"

namespace animation {

void LockReference::set_object(kvl::Object3D* object) {
    _reference.set(object);
    _chain = std::make_unique<IKChain>(_unit, object, _animatable_set);
    if (!_chain->animated())
        _chain.reset();
}

bool LockReference::world(const std::vector<PoseEntry>& pose, kvl::Matrix4& out) {
    const kvl::Object3D* reference = _reference.get();
    // The chain's objects go with the reference: it is not read once that is gone.
    if (!reference)
        return false;
    if (_chain) {
        _chain->from_pose(pose);
        _chain->to_world();
        out = _chain->world(_chain->last());
    } else {
        out = reference->world_transform();
    }
    return true;
}

} // namespace animation
