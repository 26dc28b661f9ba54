#include "animation/blending/blend_layer.h"

#include "animation/blending/animation_base.h"
#include "animation/blending/blend_accumulators.h"

namespace {
namespace blend_layer_detail {

constexpr float least_share = 0.0001f;

} // namespace blend_layer_detail
} // namespace

namespace animation {

BlendLayer::~BlendLayer() { clear(); }

void BlendLayer::clear() {
    for (auto& each : _animations)
        each->release();
    _animations.clear();
}

void BlendLayer::update(float step) {
    _sum_weight = _sum_target_weight = _sum_scale = 0.0f;
    for (size_t k = 0; k < _animations.size();) {
        PlayingAnimation& p = *_animations[k];
        p.update(step);
        if (p._weight_ramp._weight == 0.0f && p._weight_ramp._target_weight == 0.0f) {
            p.release();
            _animations.erase(_animations.begin() + static_cast<std::ptrdiff_t>(k));
            continue;
        }
        _sum_weight += p._scale * p._weight_ramp._weight;
        _sum_target_weight += p._scale * p._weight_ramp._target_weight;
        _sum_scale += p._scale;
        ++k;
    }
    _ramp.update(step);
}

void BlendLayer::fade_out(float blend_time) {
    for (auto& each : _animations)
        each->_weight_ramp.fade_to(0.0f, blend_time);
    _ramp.fade_to(0.0f, blend_time);
}

float BlendLayer::factor(const PlayingAnimation& p, int32_t i, Factor kind) {
    const float bone = p._animation->bone_weight(i) * p._mute_ramp._weight * p._scale;
    switch (kind) {
    case Factor::WEIGHT:
        return p._weight_ramp._weight * bone;
    case Factor::TARGET:
        return p._weight_ramp._target_weight * bone;
    case Factor::ROOT:
        break;
    }
    return bone;
}

float BlendLayer::weight(int32_t i) const {
    if (_sum_weight == 0.0f || _ramp._weight == 0.0f)
        return 0.0f;
    float sum = 0.0f;
    for (const auto& p : _animations)
        sum += factor(*p, i, Factor::WEIGHT);
    return sum / _sum_weight * _ramp._weight;
}

float BlendLayer::target_weight(int32_t i) const {
    if (_sum_target_weight == 0.0f || _ramp._target_weight == 0.0f)
        return 0.0f;
    float sum = 0.0f;
    for (const auto& p : _animations)
        sum += factor(*p, i, Factor::TARGET);
    return sum / _sum_target_weight * _ramp._target_weight;
}

float BlendLayer::root_weight(int32_t i) const {
    if (_sum_scale == 0.0f)
        return 0.0f;
    float sum = 0.0f;
    for (const auto& p : _animations)
        sum += factor(*p, i, Factor::ROOT);
    return sum / _sum_scale;
}

// An animation without tracks for the bone has nothing to give it and is
// left out. Position and rotation come in one pass: each animation's factor
// is worked out once.
bool BlendLayer::blend_pose(int32_t i, Factor kind, kvl::Vector3& position, kvl::GQuat& rotation) const {
    PositionAccumulator positions;
    RotationAccumulator rotations;
    for (const auto& p : _animations) {
        const float f = factor(*p, i, kind);
        if (f > blend_layer_detail::least_share && p->_animation->has_track(i)) {
            positions.add(p->position(i), f);
            rotations.add(p->rotation(i), f);
        }
    }
    if (positions.total == 0.0f || !rotations.found)
        return false;
    position = positions.position;
    rotation = rotations.result();
    return true;
}

bool BlendLayer::blend_rotation(int32_t i, Factor kind, kvl::GQuat& out) const {
    RotationAccumulator sum;
    for (const auto& p : _animations) {
        const float f = factor(*p, i, kind);
        if (f > blend_layer_detail::least_share && p->_animation->has_track(i))
            sum.add(p->rotation(i), f);
    }
    if (!sum.found)
        return false;
    out = sum.result();
    return true;
}

bool BlendLayer::pose(int32_t i, kvl::Vector3& position, kvl::GQuat& rotation) const {
    return blend_pose(i, Factor::WEIGHT, position, rotation);
}
bool BlendLayer::target_pose(int32_t i, kvl::Vector3& position, kvl::GQuat& rotation) const {
    return blend_pose(i, Factor::TARGET, position, rotation);
}
bool BlendLayer::root_rotation(int32_t i, kvl::GQuat& out) const { return blend_rotation(i, Factor::ROOT, out); }

kvl::Vector3 BlendLayer::root_displacement(int32_t i) const {
    kvl::Vector3 sum(0.0f, 0.0f, 0.0f);
    for (const auto& p : _animations) {
        const float f = factor(*p, i, Factor::ROOT);
        if (f > blend_layer_detail::least_share && p->_animation->has_track(i))
            sum += p->displacement(i) * f;
    }
    return sum;
}

} // namespace animation
