#include "animation/blending/weight_ramp.h"

namespace animation {

void WeightRamp::update(float step) {
    if (_fade_time == 0.0f)
        return;
    _fade_elapsed += step;
    if (_fade_elapsed >= _fade_time) {
        _weight = _fade_start_weight = _target_weight;
        _fade_time = 0.0f;
        _fade_elapsed = 0.0f;
        return;
    }
    float t = _fade_elapsed / _fade_time;
    if (_smooth == 1)
        t = smoothstep_fraction(t);
    _weight = (1.0f - t) * _fade_start_weight + _target_weight * t;
}

void WeightRamp::fade_to(float target, float time) {
    if (_target_weight == target && time > _fade_time - _fade_elapsed)
        return;
    _fade_start_weight = _weight;
    _target_weight = target;
    _fade_time = time;
    _fade_elapsed = 0.0f;
    if (time == 0.0f)
        _weight = _fade_start_weight = target;
}

} // namespace animation
