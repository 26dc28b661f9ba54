#include "korvelx/utility/timers/ramped_value.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <cmath>
#include <memory>

namespace kvl {

float RampedValue::value() const {
    if (stopped)
        return start_value;
    const Timer* timer = clock.get();
    if (!timer)
        return start_value;
    float v = start_value + (static_cast<float>(timer->time()) - start_time) * speed;
    if (has_target && ((speed >= 0.0f && v > target) || (speed < 0.0f && v < target)))
        v = target;
    if (wrap && wrap_max > wrap_min) {
        const float span = wrap_max - wrap_min;
        v = wrap_min + std::fmod(v - wrap_min, span);
    }
    return v;
}

float RampedValue::now() const {
    const Timer* timer = clock.get();
    return timer ? static_cast<float>(timer->time()) : start_time;
}

void RampedValue::stop_at_target() {
    if (!has_target)
        return;
    const float v = value();
    const bool reached = (speed >= 0.0f && v >= target) || (speed <= 0.0f && v <= target);
    if (!reached)
        return;
    start_value = target;
    start_time = now();
    stopped = true;
    has_target = false;
    wrap = false;
}

void RampedValue::update() {
    stop_at_target();
    start_value = value();
    start_time = now();
}

void RampedValue::stop() {
    update();
    stopped = true;
    has_target = false;
    wrap = false;
}

void RampedValue::reset() {
    stop();
    start_value = 0.0f;
}

namespace {

struct GlobalClocks {
    RampedValue game;
    RampedValue game_animation;
};

std::unique_ptr<GlobalClocks>& global_clocks() {
    static std::unique_ptr<GlobalClocks> clocks;
    return clocks;
}

RampedValue running_over(Timer& timer) {
    RampedValue v;
    v.clock.set(&timer);
    v.speed = 1.0f;
    return v;
}

} // namespace

void make_global_timer() {
    auto& clocks = global_clocks();
    TimerManager* timers = TimerManager::instance();
    // When the timer manager has been replaced (its owner deleted it and a new
    // one was made), the clocks follow the current one, in place, from 0.
    if (clocks && clocks->game.clock.get() == &timers->game())
        return;
    if (!clocks)
        clocks = std::make_unique<GlobalClocks>();
    clocks->game = running_over(timers->game());
    clocks->game_animation = running_over(timers->game_animation());
}

const RampedValue& global_game_clock() {
    make_global_timer();
    return global_clocks()->game;
}

const RampedValue& global_game_animation_clock() {
    make_global_timer();
    return global_clocks()->game_animation;
}

} // namespace kvl
