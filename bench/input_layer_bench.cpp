// Events through the input layer's intake (key and motion events pushed onto
// SDL's queue, drained into the layer's state) beside a bare SDL_PollEvent
// loop draining the same events.
#include "platform/input/dinput.h"
#include "platform/input/input_layer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kInputBenchEvents = 1000;

void push_input_bench_events() {
    for (int i = 0; i < kInputBenchEvents; i += 2) {
        SDL_Event key{};
        key.type = (i / 2) % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
        key.key.keysym.scancode = SDL_SCANCODE_SPACE;
        SDL_PushEvent(&key);
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.xrel = 1;
        motion.motion.yrel = -1;
        SDL_PushEvent(&motion);
    }
}

bool start_input_layer() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    void* out = nullptr;
    if (dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, dinput::IID_IDirectInput8A, &out,
                                   nullptr) != dinput::DI_OK)
        return false;
    static_cast<dinput::IDirectInput8A*>(out)->Release();
    return true;
}

void BM_ThroughTheIntake(benchmark::State& state) {
    if (!start_input_layer()) {
        state.SkipWithError("the input layer does not start");
        return;
    }
    platform::input::pump_events();
    for (auto _ : state) {
        push_input_bench_events();
        platform::input::pump_events();
    }
    state.SetItemsProcessed(state.iterations() * kInputBenchEvents);
}
BENCHMARK(BM_ThroughTheIntake);

void BM_BarePollEvent(benchmark::State& state) {
    if (!start_input_layer()) {
        state.SkipWithError("the input layer does not start");
        return;
    }
    platform::input::pump_events();
    SDL_Event event;
    for (auto _ : state) {
        push_input_bench_events();
        while (SDL_PollEvent(&event)) benchmark::DoNotOptimize(event.type);
    }
    state.SetItemsProcessed(state.iterations() * kInputBenchEvents);
}
BENCHMARK(BM_BarePollEvent);

} // namespace

BENCHMARK_MAIN();
