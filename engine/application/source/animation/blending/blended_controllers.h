#pragma once
// The bridge from a blender to the scene objects: the animator puts a
// position controller in channel 0 and a rotation controller in channel 1 of
// every bound object, each reading one pose entry. A pose entry the blend
// did not write this frame leaves the object's value alone.
#include "korvelx/controllers/controller.h"

#include <cstdint>

namespace animation {

class AnimationBlender;

template <class Interface>
class BlendedController : public Interface {
public:
    BlendedController(AnimationBlender* blender, int32_t index) : _blender(blender), _index(index) {}

    AnimationBlender* blender() const { return _blender; }
    int32_t index() const { return _index; }
    // The pose entry is this frame's, whatever the time.
    bool reads_time() const override { return false; }

protected:
    bool entry_changed() const;

    AnimationBlender* _blender;
    int32_t _index;
};

class BlendedVector3Controller final : public BlendedController<kvl::Vector3Controller> {
public:
    static constexpr uint32_t TYPE_ID = 0x0623BEA6;
    using BlendedController::BlendedController;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || kvl::Vector3Controller::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void evaluate(const float& time, kvl::Vector3& value) override;
};

class BlendedRotationController final : public BlendedController<kvl::RotationController> {
public:
    static constexpr uint32_t TYPE_ID = 0xB91080E4;
    using BlendedController::BlendedController;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || kvl::RotationController::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void evaluate(const float& time, kvl::GQuat& value) override;
    // The rotation alone, no translation; nothing written for an unwritten entry.
    void evaluate_matrix(const float& time, kvl::Matrix4& matrix) override;
};

} // namespace animation
