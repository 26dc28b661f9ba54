// One frame of effects: 10^6 particles in 1,000 atoms, each step integrating
// the velocity, ageing and sizing every particle, run by an effect set's
// update on the work manager with 0 to N worker threads; beside a
// hand-written loop doing the same to plain arrays, and memcpy of the
// particle records. Figures are particles per second.
#include "particlesystem/effect_manager.h"
#include "particlesystem/effect_set.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/threads/workmanager.h"
#include "korvelx/utility/timers/timer.h"

#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace wm = kvl::workmanager;
using namespace effects_tng;

bool smoke() { return std::getenv("KVL_BENCH_SMOKE") != nullptr; }
int32_t atoms() { return smoke() ? 10 : 1000; }
constexpr int32_t particles_per_atom = 1000;

const char* const dust =
    R"(<effect><atom name="d" cull_policy="update_render" lifetime="-1" min_size="1000" max_size="1000">)"
    R"(<initializerstack><boxrandomposition min="-100 -100 0" max="100 100 100" relative="effect"/>)"
    R"(<boxrandomvelocity min="-10 -10 0" max="10 10 50" relative="effect"/><constantage age="0"/>)"
    R"(</initializerstack>)"
    R"(<simulatorstack><velocityintegrator channel="world"/><ager/><variablesize name="grow" size="3 4"/>)"
    R"(</simulatorstack>)"
    R"(<visualizerstack><billboard texture="none" size_input="channel" color_input="constant" )"
    R"(color="255 255 255" opacity_input="constant" opacity="255" rotation_input="constant" rotation="0" )"
    R"(uv_size="1 1" uv_offset_input="constant" uv_offset="0 0"/></visualizerstack></atom></effect>)";

class Workers : public wm::ThreadPolicy {
public:
    explicit Workers(int count) : _count(count) {}
    void describe_threads(std::vector<wm::ThreadDescription>& out) const override {
        for (int i = 0; i < _count; ++i)
            out.push_back({"kvlBenchWorker" + std::to_string(i), {}, 2});
    }

private:
    int _count;
};

// The set's update alone: the drawing is off, so each frame is the
// simulation and the atom pass.
void BM_EffectSetUpdate(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    if (workers > 0)
        wm::create_work_manager(Workers(workers));
    {
        EffectManager::Options options;
        options.threaded = false;
        EffectManager manager(options);
        kvl::Timer timer;
        manager.set_timer(&timer);
        kvl::Node node;
        kvl::parse_xml_into(node, dust);
        manager.load_effect_node(node, kvl::idstring("dust"), false);
        manager.set_rendering_enabled(false);
        for (int32_t i = 0; i < atoms(); ++i)
            manager.spawn(kvl::idstring("dust"), {static_cast<float>(i), 0, 0}, kvl::GQuat(), {}, nullptr, 1.0f, true);
        const auto frame = [&] {
            timer.advance(1.0f / 60.0f);
            manager.update();
            manager.freeze(0);
            manager.begin_effects_work();
        };
        // The spawns arrive and the atoms start.
        for (int i = 0; i < 3; ++i)
            frame();
        size_t count = 0;
        for (int set = 0; set < 2; ++set)
            count += manager.set(set).atom_table().size();
        if (count != static_cast<size_t>(atoms()))
            state.SkipWithError("not every atom started");
        int64_t frames = 3;
        for (auto _ : state) {
            frame();
            ++frames;
        }
        // Every frame simulated every atom: the first aged by each.
        const Atom* first = nullptr;
        for (int set = 0; set < 2 && !first; ++set)
            if (!manager.set(set).atom_table().atoms().empty())
                first = manager.set(set).atom_table().atoms().front().get();
        if (!first || first->age < (static_cast<float>(frames) - 3.5f) / 60.0f)
            state.SkipWithError("the atoms were not simulated every frame");
        state.SetItemsProcessed(state.iterations() * atoms() * particles_per_atom);
    }
    if (workers > 0)
        wm::delete_work_manager();
}

// The same steps by hand over plain arrays, one thread.
void BM_HandWrittenLoop(benchmark::State& state) {
    const size_t n = static_cast<size_t>(atoms()) * particles_per_atom;
    std::vector<float> position(4 * n, 1.0f), velocity(4 * n, 0.5f), age(n, 0.0f), size(n, 0.0f);
    const float dt = 1.0f / 60.0f;
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 4; ++k)
                position[4 * i + k] += velocity[4 * i + k] * dt;
            age[i] += dt;
            size[i] = 3.0f;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

// The records of the same particles (position, velocity, age, size, four
// floats each), copied.
void BM_MemcpyRecords(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(atoms()) * particles_per_atom * 4 * 16;
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * atoms() * particles_per_atom);
}

void worker_counts(benchmark::internal::Benchmark* bench) {
    const int most = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()) - 1);
    for (int n = 0; n < most; n = n ? n * 2 : 1)
        bench->Arg(n);
    bench->Arg(most);
}

} // namespace

BENCHMARK(BM_EffectSetUpdate)->Apply(worker_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    kvl::ThreadManager threads("kvlMain");
    return run_benchmarks(argc, argv);
}
