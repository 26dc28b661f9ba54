// The sample game in-process (sample_game.h) and its frame rate.
#pragma once

#include "sample_game.h"

#include "application/application.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench {

// Runs frames until timing ends, each followed by after_frame; the frames
// per second of the timed ones.
template <class AfterFrame>
double sample_frames_per_second(benchmark::State& state, Application& application, int warm_up_frames,
                                AfterFrame after_frame) {
    for (int i = 0; i < warm_up_frames; ++i) {
        application.run_frame();
        after_frame();
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (application.run_frame()) {
            state.SkipWithError("the sample quit");
            break;
        }
        after_frame();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    return fps;
}

} // namespace bench
