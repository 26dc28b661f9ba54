#include "frame_timer.h"

#include "korvelx/utility/timers/timer.h"
#include "platform/threads/thread.h"

#include <algorithm>
#include <numeric>

FrameTimer::FrameTimer(kvl::Timer& main_clock, kvl::Timer& animation_clock)
    : _main_clock(main_clock), _animation_clock(animation_clock), _sleep(platform::sleep_ms) {}

float FrameTimer::filter(float delta) {
    float average = delta;
    samples.push_back(delta);
    while (samples.size() > window) samples.erase(samples.begin());
    if (window > 4 && samples.size() == window) {
        // The median part: drop the two shortest and the two longest frames.
        std::vector<float> sorted = samples;
        std::sort(sorted.begin(), sorted.end());
        const float sum = std::accumulate(sorted.begin() + 2, sorted.end() - 2, 0.0f);
        average = sum / static_cast<float>(window - 4);
    }
    float filtered = error * (1.0f / 30.0f) + average;
    if (last_filtered != 0.0f) filtered = filtered * 0.1f + last_filtered * 0.9f;
    if (filtered < 0.0005f) filtered = 0.0005f;
    error = error + delta - filtered;
    last_filtered = filtered;
    return filtered;
}

void FrameTimer::advance_clocks(float by) {
    _main_clock.advance(by);
    _animation_clock.advance(by);
}

void FrameTimer::sleep_seconds(float seconds) { _sleep(static_cast<uint32_t>(seconds * 1000.0f)); }

void FrameTimer::update(float delta) {
    if (delta > max_delta) delta = 1.0f / 30.0f;
    const float filtered = filter(delta);
    const float used = forced_step != 0.0f ? forced_step : filtered;

    if (!fixed_step_mode) {
        update_due = true;
        render_due = true;
        advance_clocks(used);
        if (frame_cap > 0.0f) {
            sleep_left = 1.0f / frame_cap - (delta - sleep_left);
            if (sleep_left > 0.0f)
                sleep_seconds(sleep_left);
            else
                sleep_left = 0.0f;
        }
        return;
    }

    accumulator += used;
    if (accumulator < 0.0f) sleep_seconds(-accumulator);
    if (accumulator > static_cast<float>(max_steps) * step) accumulator = step;
    if (accumulator >= 2.0f * step) {
        advance_clocks(step);
        render_due = !last_render; // behind: every other frame renders
    } else if (accumulator < step && frame_cap <= 0.0f) {
        update_due = false;
        render_due = true;
        last_render = true;
        return;
    } else {
        advance_clocks(step);
        render_due = true;
    }
    accumulator -= step;
    update_due = true;
    last_render = render_due;
}
