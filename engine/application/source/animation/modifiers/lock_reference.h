#pragma once
// What the lock positioner and rotator share: a reference object of the
// unit's model, held weakly, and a chain to it while it is animated, so that
// its place is read from the pose rather than from last frame's transforms.
#include "animation/modifiers/ik_chain.h"

#include "korvelx/utility/threads/weak_pointer.h"

#include <memory>

namespace animation {

class LockReference {
public:
    LockReference(const Unit* unit, const AnimatableSet* animatable_set)
        : _unit(unit), _animatable_set(animatable_set) {}

    // Replaces the chain; keeps none when no object of it is animated.
    void set_object(kvl::Object3D* object);
    // The reference's world matrix in the pose; false without a reference,
    // or once the reference object is gone.
    bool world(const std::vector<PoseEntry>& pose, kvl::Matrix4& out);

    const IKChain* chain() const { return _chain.get(); }

private:
    const Unit* _unit;
    const AnimatableSet* _animatable_set;
    std::unique_ptr<IKChain> _chain;
    kvl::WeakPointer<kvl::Object3D> _reference;
};

} // namespace animation
