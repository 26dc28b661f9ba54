#pragma once
// The frame-time filter: turns the raw time of each frame into the step the
// game clocks advance by. A median of the last frame times, blended with the
// previous step and pulled back towards real time by the accumulated error,
// keeps the step smooth; in fixed-step mode it decides per frame whether the
// update part runs and whether the frame renders.
#include <cstdint>
#include <functional>
#include <vector>

namespace kvl {
class Timer;
}

class FrameTimer {
public:
    using Sleeper = std::function<void(uint32_t milliseconds)>;

    // The two root clocks only this filter advances.
    FrameTimer(kvl::Timer& main_clock, kvl::Timer& animation_clock);

    // One frame with its raw time in seconds.
    void update(float delta);

    // Replaces the sleep used to hold the frame cap (tests count instead of sleeping).
    void set_sleeper(Sleeper sleeper) { _sleep = std::move(sleeper); }

    bool fixed_step_mode = false;
    bool update_due = true;
    bool render_due = true;
    uint32_t window = 11;
    float error = 0.0f;
    float forced_step = 0.0f;
    float last_filtered = 0.0f;
    float frame_cap = 0.0f;
    float sleep_left = 0.0f;
    float max_delta = 0.2f;
    float accumulator = 0.0f;
    float step = 1.0f / 30.0f;
    int32_t max_steps = 5;
    bool last_render = false;
    std::vector<float> samples;

private:
    float filter(float delta);
    void advance_clocks(float by);
    void sleep_seconds(float seconds);

    kvl::Timer& _main_clock;
    kvl::Timer& _animation_clock;
    Sleeper _sleep;
};
