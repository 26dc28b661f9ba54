// Input::update with the devices (keyboard, mouse, four pad slots, the
// recorder's hooks) and 8 virtual controllers of 16 connections each,
// beside a bare SDL_PollEvent drain and a memcpy of the devices' state bytes.
#include "input/input.h"
#include "input/virtual_controller.h"
#include "input/win32_keyboard.h"
#include "input/win32_mouse.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kUpdateBenchVirtuals = 8;
constexpr int kUpdateBenchConnections = 16;

std::unique_ptr<Input> make_bench_input() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    auto input = std::make_unique<Input>();
    input->create_direct_input_devices();
    for (int v = 0; v < kUpdateBenchVirtuals; ++v) {
        VirtualController* controller = input->create_virtual_controller("bench " + std::to_string(v));
        // Sixteen keys onto eight buttons: two connections a button.
        for (int c = 0; c < kUpdateBenchConnections; ++c) {
            const kvl::idstring key(std::string(1, static_cast<char>('a' + c)).c_str());
            const kvl::idstring button(("b" + std::to_string(c / 2)).c_str());
            controller->connect_names(input->keyboard(), key, button);
        }
    }
    return input;
}

void BM_InputUpdate(benchmark::State& state) {
    std::unique_ptr<Input> input = make_bench_input();
    if (!input->keyboard()) {
        state.SkipWithError("no keyboard");
        return;
    }
    for (auto _ : state) input->update();
    state.counters["controllers"] = static_cast<double>(input->num_controllers());
}
BENCHMARK(BM_InputUpdate);

void BM_BareSdlDrain(benchmark::State& state) {
    std::unique_ptr<Input> input = make_bench_input();
    SDL_Event event;
    for (auto _ : state)
        while (SDL_PollEvent(&event)) benchmark::DoNotOptimize(event.type);
}
BENCHMARK(BM_BareSdlDrain);

void BM_StateMemcpy(benchmark::State& state) {
    // The keyboard's 256 bytes and the mouse's 20.
    unsigned char from[276] = {}, to[276];
    for (auto _ : state) {
        std::memcpy(to, from, sizeof(from));
        benchmark::DoNotOptimize(to);
    }
}
BENCHMARK(BM_StateMemcpy);

} // namespace

BENCHMARK_MAIN();
