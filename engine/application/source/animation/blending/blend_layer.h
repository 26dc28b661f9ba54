#pragma once
// One layer of a blender: the animations it plays, their weight sums and the
// layer's own fading weight, with the per-bone queries the blend asks.
#include "animation/blending/playing_animation.h"
#include "animation/blending/weight_ramp.h"

#include <memory>
#include <vector>

namespace animation {

class BlendLayer {
public:
    BlendLayer() = default;
    BlendLayer(const BlendLayer&) = delete;
    BlendLayer& operator=(const BlendLayer&) = delete;
    ~BlendLayer();

    // Advances every animation, dropping those faded to nothing, then sums
    // the weights and advances the layer's ramp.
    void update(float step);
    // Fades every animation and then the layer to 0.
    void fade_out(float blend_time);
    // Releases and deletes every animation.
    void clear();

    float weight(int32_t i) const;
    float target_weight(int32_t i) const;
    float root_weight(int32_t i) const;
    // The bone's blended position and rotation; false when no animation of
    // the layer gives the bone a share.
    bool pose(int32_t i, kvl::Vector3& position, kvl::GQuat& rotation) const;
    bool target_pose(int32_t i, kvl::Vector3& position, kvl::GQuat& rotation) const;
    kvl::Vector3 root_displacement(int32_t i) const;
    bool root_rotation(int32_t i, kvl::GQuat& out) const;

    std::vector<std::unique_ptr<PlayingAnimation>> _animations;
    float _sum_weight = 0.0f;
    float _sum_target_weight = 0.0f;
    float _sum_scale = 0.0f;
    WeightRamp _ramp;

private:
    // The per-animation factors of the three weight kinds.
    enum class Factor { WEIGHT, TARGET, ROOT };
    static float factor(const PlayingAnimation& p, int32_t i, Factor kind);
    bool blend_pose(int32_t i, Factor kind, kvl::Vector3& position, kvl::GQuat& rotation) const;
    bool blend_rotation(int32_t i, Factor kind, kvl::GQuat& out) const;
};

} // namespace animation
