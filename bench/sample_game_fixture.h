// Benchmarks over the sample game started in-process (the tests' sample game).
#pragma once

#include "../engine/application/tests/application/sample_game.h"

#include "application/application.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <initializer_list>
#include <utility>

namespace bench {

using kvl_test::SampleGame;
using kvl_test::SampleGameFolder;

// One frame as the executable's loop runs it: the frame number goes on
// first. Without it every frame is the one a state machine's state started
// in, and the state stands still.
inline bool sample_frame(Application& application) {
    application.advance_frame_count();
    return application.run_frame();
}

// Runs frames until timing ends, each followed by after_frame; the frames
// per second of the timed ones.
template <class AfterFrame>
double sample_frames_per_second(benchmark::State& state, Application& application, int warm_up_frames,
                                AfterFrame after_frame) {
    for (int i = 0; i < warm_up_frames; ++i) {
        sample_frame(application);
        after_frame();
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (sample_frame(application)) {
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

// Runs `frame` once a timed iteration; the frames per second, also a counter.
template <class Frame>
double sample_timed_frames(benchmark::State& state, Frame frame) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    return fps;
}

// A benchmark that starts a game of its own runs once, for a fixed number of frames.
inline benchmark::internal::Benchmark* register_one_game_run(const char* name, void (*function)(benchmark::State&),
                                                             int frames) {
    return benchmark::RegisterBenchmark(name, function)
        ->Iterations(frames)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// The main of a bench whose benchmarks each start a game: each runs once for
// `frames` frames, in the order given, then `report` prints the comparison.
template <class Report>
int run_one_game_benchmarks(int argc, char** argv,
                            std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>> benchmarks,
                            int frames, Report report) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const auto& [name, function] : benchmarks)
        register_one_game_run(name, function, frames);
    benchmark::RunSpecifiedBenchmarks();
    report();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
