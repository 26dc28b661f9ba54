#pragma once
// A weight that fades over time towards a target, on the smoothstep curve
// (3 - 2t) t^2 or linearly. Layers, playing animations and their mute
// weight use it; modifier instances follow the same rules.
#include <cstdint>

namespace animation {

struct WeightRamp {
    int32_t _smooth = 1;
    float _fade_time = 0.0f;
    float _fade_elapsed = 0.0f;
    float _weight = 0.0f;
    float _fade_start_weight = 0.0f;
    float _target_weight = 0.0f;

    // Advances a running fade; a finished fade lands exactly on its target.
    void update(float step);
    // Starts a fade from the current weight, unless a fade to the same target
    // already runs and would end sooner. A time of 0 jumps at once.
    void fade_to(float target, float time);
};

// The fraction of a fade at elapsed / fade time on the smoothstep curve.
inline float smoothstep_fraction(float t) { return (3.0f - 2.0f * t) * t * t; }

} // namespace animation
