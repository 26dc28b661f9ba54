#pragma once
// A frozen pose taken from a unit's scene objects, played to blend from
// wherever the model stands into the next animation.
#include "animation/blending/animation_base.h"

#include <vector>

class Unit;

namespace animation {

class SnapshotAnimation final : public AnimationBase {
public:
    SnapshotAnimation() = default;

    // Takes the pose of the set's bones from the unit's objects: root bones
    // relative to the unit's reference transform, the others as their local
    // transforms. A bone without an object fails, naming it.
    void capture(const AnimatableSet& set, const Unit& unit);

    void release() override { delete this; }
    const AnimatableSet* animatable_set() const override { return _animatable_set; }
    kvl::idstring name() const override;
    void position(kvl::Vector3& out, int32_t index, float time) const override;
    void rotation(kvl::GQuat& out, int32_t index, float time) const override;
    bool has_track(int32_t index) const override { (void)index; return true; }
    float length() const override { return 10000.0f; }

    // The unit's reference transform when captured.
    const kvl::Matrix4& root() const { return _root; }

private:
    const AnimatableSet* _animatable_set = nullptr;
    std::vector<kvl::Vector3> _pose_positions;
    std::vector<kvl::GQuat> _pose_rotations;
    kvl::Matrix4 _root = kvl::Matrix4::identity();
};

} // namespace animation
