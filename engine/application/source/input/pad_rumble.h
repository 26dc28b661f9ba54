#pragma once
// The rumble mixer of one pad: enveloped effects, each advanced by its own
// timer, summed per motor, scaled by the strength and clamped.
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <vector>

namespace kvl {
class Timer;
}

struct RumbleEffect {
    // 0 the left (low-frequency) motor, 1 the right one, 2 both.
    int motor = 2;
    float attack_end = 0.0f;
    float sustain_end = 0.0f;
    float release_end = 0.0f;
    float peak = 1.0f;
    float elapsed = 0.0f;
    int id = 0;
    // Held weakly: a timer that dies leaves the effect on "wall".
    kvl::WeakPointer<kvl::Timer> timer;

    // The envelope at the elapsed time; 0 while the timer is paused.
    float level() const;
    // The timer that advances the effect: its own while it lives, else "wall".
    kvl::Timer* clock() const;
};

class PadRumble {
public:
    // Appends the effect with the next id and returns that id.
    int start(RumbleEffect effect);
    // Removes the first effect with the id, if any.
    void stop(int id);
    void stop_all() { _effects.clear(); }
    RumbleEffect* find(int id);

    // One mixer step: advances and mixes the effects; true (with the levels)
    // when the motors must be set.
    bool step(float& low, float& high);
    // The motors were set to 0 outside the mixer.
    void motors_stopped() { _last_low = _last_high = 0.0f; }

    bool enabled() const { return _enabled; }
    void set_strength(float strength) { _strength = strength; }
    float strength() const { return _strength; }
    const std::vector<RumbleEffect>& effects() const { return _effects; }

private:
    std::vector<RumbleEffect> _effects;
    bool _enabled = true;
    float _strength = 1.0f;
    int _id_counter = 0;
    float _last_low = 0.0f, _last_high = 0.0f;
};
