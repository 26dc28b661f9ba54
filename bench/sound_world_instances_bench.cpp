// The sound world's frame with 200 instances playing on 500 moving objects,
// each holding one of the device's 200 voices (a quality of 200 voices on a
// loopback context with room for them), beside OpenAL Soft driven directly
// through the very sources those instances hold (each placed, gained and
// pitched, its state read back), both timed in the same loop so the ratio
// comes from one run.
#include "bench_sound_game.h"

#include "openal/source/source.h"

#include "korvelx/media/sound.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace sound_world_instances_bench {

using bench_sound::BusyWorldGame;

constexpr int INSTANCES = 200;

void BM_WorldUpdate200InstancesBesideDirectAl(benchmark::State& state) {
    BusyWorldGame game("kvl_world_instances_bench_", INSTANCES);
    game.play_tones(INSTANCES);
    game.frame();
    std::vector<ALuint> sources;
    for (const openal::Source* voice : game.world->voices()) sources.push_back(voice->name());
    using clock = std::chrono::steady_clock;
    clock::duration engine{}, direct{};
    float time = 0.0f;
    for (auto _ : state) {
        const clock::time_point start = clock::now();
        game.frame();
        const clock::time_point between = clock::now();
        bench_sound::send_voice_frame(sources, time += BusyWorldGame::STEP);
        direct += clock::now() - between;
        engine += between - start;
    }
    int playing = 0;
    for (const auto& object : game.objects) playing += object->is_playing(kvl::Sound::all_instances());
    if (playing != INSTANCES || sources.size() != size_t(INSTANCES))
        state.SkipWithError("not every instance kept its voice");
    const double frames = double(state.iterations());
    state.counters["world_us"] = std::chrono::duration<double, std::micro>(engine).count() / frames;
    state.counters["direct_al_us"] = std::chrono::duration<double, std::micro>(direct).count() / frames;
    state.counters["world_over_direct"] =
        std::chrono::duration<double>(engine).count() / std::chrono::duration<double>(direct).count();
    state.SetItemsProcessed(int64_t(state.iterations()) * INSTANCES);
}
BENCHMARK(BM_WorldUpdate200InstancesBesideDirectAl);

} // namespace sound_world_instances_bench

BENCHMARK_MAIN();
