#pragma once
// The ramped time an animation group's animatables read, driven the same way
// by scenes and scene models.
#include "korvelx/utility/timers/ramped_value.h"

namespace ramped_group_time {

// Runs forward from where it stands, at the speed, without target or wrap.
inline void start(kvl::RampedValue& r, float speed) {
    r.update();
    r.speed = speed;
    r.stopped = false;
    r.has_target = false;
    r.wrap = false;
}

// Stands at the time from now on, without a target.
inline void set_time(kvl::RampedValue& r, float time) {
    r.update();
    r.start_value = time;
    r.has_target = false;
}

// The time now, stopped once it reached its target.
inline float time(kvl::RampedValue& r) {
    r.stop_at_target();
    return r.value();
}

} // namespace ramped_group_time
