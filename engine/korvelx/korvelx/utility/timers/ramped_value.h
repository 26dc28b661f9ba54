#pragma once
// A float that moves linearly in time over a timer: start value plus (clock time -
// start time) x speed while it runs, stopping at its target when it has one, and
// wrapped into the range when wrapping is on (the remainder keeps its sign, so a
// value below the range stays below it). Nothing runs per frame: the value is
// computed from the clock when read. The clock is held weakly: a value whose
// clock is gone stays where it started.
#include "korvelx/utility/timers/timer.h"
#include "korvelx/utility/threads/weak_pointer.h"

namespace kvl {

struct RampedValue {
    WeakPointer<Timer> clock;
    float start_time = 0.0f;
    float start_value = 0.0f;
    float speed = 0.0f;
    bool stopped = false;
    bool has_target = false;
    float target = 0.0f;
    bool wrap = false;
    float wrap_min = 0.0f;
    float wrap_max = 0.0f;

    float value() const;

    // When a target is armed and the value has reached it in the direction of
    // motion (a speed of 0 counts as reached), rebases there and stops; the
    // target and wrapping are dropped. Readers that want the target honoured
    // call this before value().
    void stop_at_target();
    // stop_at_target, then rebases at the current value and clock time, so that
    // a change of speed goes on from where the value is.
    void update();
    // Freezes the value where it is, with target and wrapping cleared.
    void stop();
    // Freezes the value at 0, with target and wrapping cleared; it reads 0
    // until the owner sets a speed and clears `stopped`.
    void reset();

private:
    // The clock's time, or the start time when the clock is gone.
    float now() const;
};

// Makes the two default ramped values (over "game" and "game_animation", speed 1,
// running from 0) that world, animation and scene objects copy as their initial
// clocks, over the current timer manager (made when there is none); a replaced
// manager's successor is followed from 0. They live until the process ends.
void make_global_timer();
const RampedValue& global_game_clock();
const RampedValue& global_game_animation_clock();

} // namespace kvl
