// The sample's sparks in bulk: 100,000 particles in 100 atoms of 1,000,
// each frame pulled by gravity and moved by their velocity, the effect set's
// update with nothing drawn, on the work manager the process starts with
// (the calling thread and its default workers); in the same run, memcpy
// of the same bytes of particle state (every atom's records, whole). The
// figures are bytes of particle state a second for each, and "ratio" is the
// update's time over memcpy's.
#include "particlesystem/effect_manager.h"
#include "particlesystem/effect_set.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/timers/timer.h"

#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace effects_tng;

int32_t atom_count() { return std::getenv("KVL_BENCH_SMOKE") ? 2 : 100; }

// The sample's spark atom (db/effects/crate_sparks.xml) that never ends.
const char* const sparks =
    R"(<effect><atom name="sparks" cull_policy="update_render" lifetime="-1" min_size="1000" max_size="1000">)"
    R"(<initializerstack><boxrandomposition min="-55 -55 -50" max="55 55 -48" relative="effect"/>)"
    R"(<boxrandomvelocity min="-250 -250 150" max="250 250 350" relative="world"/></initializerstack>)"
    R"(<simulatorstack><constantacceleration acceleration="0 0 -981" relative="world"/>)"
    R"(<velocityintegrator channel="world"/></simulatorstack>)"
    R"(<visualizerstack><billboard texture="none" size_input="constant" size="10" color_input="constant" )"
    R"(color="255 120 0" opacity_input="constant" opacity="255" rotation_input="constant" rotation="0" )"
    R"(uv_size="1 1" uv_offset_input="constant" uv_offset="0 0"/></visualizerstack></atom></effect>)";

void BM_SparksUpdateAgainstMemcpy(benchmark::State& state) {
    EffectManager::Options options;
    options.threaded = false;
    EffectManager manager(options);
    kvl::Timer timer;
    manager.set_timer(&timer);
    kvl::Node node;
    kvl::parse_xml_into(node, sparks);
    manager.load_effect_node(node, kvl::idstring("sparks"), false);
    manager.set_rendering_enabled(false);
    for (int32_t i = 0; i < atom_count(); ++i)
        manager.spawn(kvl::idstring("sparks"), {static_cast<float>(i), 0, 0}, kvl::GQuat(), {}, nullptr, 1.0f, true);
    const auto frame = [&] {
        timer.advance(1.0f / 60.0f);
        manager.update();
        manager.freeze(0);
        manager.begin_effects_work();
    };
    // The spawns arrive and the atoms start.
    for (int i = 0; i < 3; ++i)
        frame();
    size_t bytes = 0, particles = 0;
    for (int set = 0; set < 2; ++set)
        for (const auto& atom : manager.set(set).atom_table().atoms()) {
            bytes += static_cast<size_t>(atom->particles->count) * static_cast<size_t>(atom->particles->stride);
            particles += static_cast<size_t>(atom->particles->count);
        }
    if (particles != static_cast<size_t>(atom_count()) * 1000) {
        state.SkipWithError("not every atom started");
        return;
    }
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    using clock = std::chrono::steady_clock;
    double update_seconds = 0, copy_seconds = 0;
    for (auto _ : state) {
        const auto start = clock::now();
        frame();
        const auto updated = clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        const auto copied = clock::now();
        const double update = std::chrono::duration<double>(updated - start).count();
        update_seconds += update;
        copy_seconds += std::chrono::duration<double>(copied - updated).count();
        state.SetIterationTime(update);
    }
    const double total = static_cast<double>(bytes) * static_cast<double>(state.iterations());
    state.counters["particles"] = static_cast<double>(particles);
    state.counters["state_bytes"] = static_cast<double>(bytes);
    state.counters["update_bytes_per_s"] = total / update_seconds;
    state.counters["memcpy_bytes_per_s"] = total / copy_seconds;
    state.counters["ratio"] = update_seconds / copy_seconds;
}

} // namespace

BENCHMARK(BM_SparksUpdateAgainstMemcpy)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    kvl::ThreadManager threads("kvlMain");
    return run_benchmarks(argc, argv);
}
