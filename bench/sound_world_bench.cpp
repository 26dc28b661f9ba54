// The sound world's update with 500 moving ambient objects, 8 listeners and
// 200 running category ramps, beside a bare loop over the same data doing
// the same sums: the moves, 30 ambient distances to the nearest listener a
// frame, and every ramp's value.
#include "bench_sound_game.h"

#include "openal/banks/sound_definition.h"
#include "openal/objects/sound_object.h"
#include "openal/world/world.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int OBJECTS = 500;
constexpr int LISTENERS = 8;
constexpr int RAMPS = 200;
constexpr int AMBIENT_PER_FRAME = 30;
constexpr float STEP = 1.0f / 60.0f;

kvl::Vector3 spot(int i) { return {float(i % 25) * 400.0f, float(i / 25) * 400.0f, 0.0f}; }
kvl::Vector3 velocity(int i) { return {float(i % 7) - 3.0f, float(i % 5) - 2.0f, 0.0f}; }

// A loopback device on an empty game, a world on it with the objects,
// listeners and ramps of the benchmark.
struct WorldBenchGame : bench_sound::SoundBenchGame {
    WorldBenchGame() : SoundBenchGame("kvl_world_bench_"), definition(nullptr) {
        open();
        device = std::make_unique<openal::Device>();
        world = std::make_unique<openal::World>(device.get(), nullptr);
        world->take_voices(0x7FFFFFFF);

        definition.source.zero_distance = 10.0f;
        definition.ambient = true;
        for (int i = 0; i < LISTENERS; ++i) {
            ears.push_back(std::make_unique<kvl::Object3D>());
            ears.back()->set_position({float(i) * 1200.0f, 2000.0f, 0.0f});
            ears.back()->update_world_transform();
            world->add_listener(ears.back().get(), nullptr, nullptr);
        }
        for (int i = 0; i < OBJECTS; ++i) {
            objects.push_back(std::make_unique<openal::SoundObject>(world.get(), kvl::idstring(),
                                                                     kvl::idstring("bench"), &definition));
            objects.back()->set_position(spot(i));
            objects.back()->play(nullptr, 1, 0);
        }
        for (int i = 0; i < RAMPS; ++i)
            world->set_control_ramp(kvl::idstring(("category" + std::to_string(i)).c_str()),
                                    kvl::idstring("gain_abs"), 0.0f, 1.0f, 1e9f);
    }
    ~WorldBenchGame() {
        objects.clear();
        world.reset();
    }

    std::unique_ptr<openal::World> world;
    openal::SoundDefinition definition;
    std::vector<std::unique_ptr<kvl::Object3D>> ears;
    std::vector<std::unique_ptr<openal::SoundObject>> objects;
};

void BM_SoundWorldUpdate(benchmark::State& state) {
    WorldBenchGame game;
    kvl::TimerManager& timers = *kvl::TimerManager::instance();
    std::vector<kvl::Vector3> at(OBJECTS);
    for (int i = 0; i < OBJECTS; ++i) at[size_t(i)] = spot(i);
    for (auto _ : state) {
        for (int i = 0; i < OBJECTS; ++i) {
            at[size_t(i)] = at[size_t(i)] + velocity(i) * STEP;
            game.objects[size_t(i)]->set_position(at[size_t(i)]);
        }
        timers.wall_running().advance(STEP);
        timers.animation_root().advance(STEP);
        game.world->update(STEP);
    }
    if (game.world->ramps().size() != size_t(RAMPS) || game.world->ambient_entries().size() != size_t(OBJECTS))
        state.SkipWithError("the world lost ramps or ambient entries");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SoundWorldUpdate);

// The same moves, ambient distances and ramp values over plain arrays.
void BM_BareLoopOverTheSameData(benchmark::State& state) {
    struct Ramp {
        float start, end, time, start_time;
    };
    std::vector<kvl::Vector3> at(OBJECTS);
    for (int i = 0; i < OBJECTS; ++i) at[size_t(i)] = spot(i);
    std::vector<kvl::Vector3> ears(LISTENERS);
    for (int i = 0; i < LISTENERS; ++i) ears[size_t(i)] = {float(i) * 1200.0f, 2000.0f, 0.0f};
    std::vector<Ramp> ramps(RAMPS, Ramp{0.0f, 1.0f, 1e9f, 0.0f});
    std::vector<float> gains(RAMPS);
    std::vector<uint8_t> playing(OBJECTS);
    size_t cursor = 0;
    float now = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < OBJECTS; ++i) at[size_t(i)] = at[size_t(i)] + velocity(i) * STEP;
        now += STEP;
        for (int n = 0; n < AMBIENT_PER_FRAME; ++n) {
            float nearest = std::numeric_limits<float>::max();
            for (const kvl::Vector3& ear : ears) nearest = std::min(nearest, (at[cursor] - ear).length());
            const float range = nearest / 1000.0f;
            if (range < 1.1f) playing[cursor] = 1;
            else if (range > 1.3f) playing[cursor] = 0;
            cursor = (cursor + 1) % size_t(OBJECTS);
        }
        for (size_t r = 0; r < ramps.size(); ++r) {
            const float t = (now - ramps[r].start_time) / ramps[r].time;
            gains[r] = (1.0f - t) * ramps[r].start + t * ramps[r].end;
        }
        benchmark::DoNotOptimize(gains.data());
        benchmark::DoNotOptimize(playing.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BareLoopOverTheSameData);

} // namespace

BENCHMARK_MAIN();
