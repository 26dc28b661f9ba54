// The effect manager's request path and its effects-thread hand-over.
// Moves: 100,000 move requests per frame over 100 running instances, posted,
// handed over and run by the world update; heap allocations per frame after
// the first are counted in the default heap (which serves operator new).
// Wake: one hand-over to the idle effects thread and the spin until it is
// idle again, beside the same round trip through a mutex and a condition
// variable between two threads.
#include "particlesystem/effect_manager.h"
#include "particlesystem/initializers.h"
#include "particlesystem/simulators.h"
#include "particlesystem/visualizers.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/memory/heap.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/timers/timer.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

int64_t effect_bench_allocations() {
    return static_cast<int64_t>(kvl::default_heap().statistics().total_allocations);
}

// Stand-ins for the engine's simulators and visualizers, which the bench
// does not measure: one position pair each.
class EffectBenchSimulator : public effects_tng::SimulatorStackBase {
public:
    void declare_access(effects_tng::Accessor::Pattern& p) const override {
        p.push_back({effects_tng::Accessor::READ_WRITE, effects_tng::POSITION});
    }
    void configure(effects_tng::NodeCursor& cursor, effects_tng::CreationContext&) override { cursor.advance(); }
    // Takes its channel and keeps the bounds around the particles, as the
    // effect set checks every simulator does.
    void process(effects_tng::SimulatorArgs& args) const override {
        const unsigned char* position = effects_tng::take_channel(*args.block, *args.cursor);
        args.bounds->grow({args.frame->origin[0], args.frame->origin[1], args.frame->origin[2], 0.0f});
        for (int32_t i = 0; i < args.block->count; ++i)
            args.bounds->grow(
                *reinterpret_cast<const effects_tng::Vec4*>(position + static_cast<size_t>(i) * args.block->stride));
    }
};
class EffectBenchVisualizer : public effects_tng::VisualizerStackBase {
public:
    void declare_access(effects_tng::Accessor::Pattern& p) const override {
        p.push_back({effects_tng::Accessor::READ, effects_tng::POSITION});
    }
    void configure(effects_tng::NodeCursor& cursor, effects_tng::CreationContext&) override { cursor.advance(); }
    void process(effects_tng::VisualizerArgs& args) const override { ++*args.cursor; }
};

std::unique_ptr<effects_tng::EffectManager> effect_bench_manager(bool threaded) {
    static const effects_tng::CreatorRegistry<effects_tng::Simulator> simulators = [] {
        effects_tng::CreatorRegistry<effects_tng::Simulator> r;
        r.add<EffectBenchSimulator>({"bench"});
        return r;
    }();
    static const effects_tng::CreatorRegistry<effects_tng::Visualizer> visualizers = [] {
        effects_tng::CreatorRegistry<effects_tng::Visualizer> r;
        r.add<EffectBenchVisualizer>({"bench"});
        return r;
    }();
    effects_tng::EffectManager::Options options;
    options.threaded = threaded;
    options.creators = {&effects_tng::initializer_creators(), &simulators, &visualizers};
    return std::make_unique<effects_tng::EffectManager>(options);
}

void BM_EffectMoveRequestsPerFrame(benchmark::State& state) {
    auto manager = effect_bench_manager(false);
    kvl::Timer timer;
    manager->set_timer(&timer);
    kvl::Node node;
    kvl::parse_xml_into(node, R"(<effect><atom lifetime="-1" min_size="16" max_size="16">)"
                              R"(<initializerstack><boxrandomposition min="0 0 0" max="1 1 1" relative="effect"/></initializerstack>)"
                              R"(<simulatorstack><bench/></simulatorstack><visualizerstack><bench/></visualizerstack>)"
                              R"(</atom></effect>)");
    manager->load_effect_node(node, kvl::idstring("moved"), false);
    constexpr int instances = 100;
    constexpr int moves = 100000;
    int32_t ids[instances];
    for (int32_t& id : ids)
        id = manager->spawn(kvl::idstring("moved"), {}, kvl::GQuat(), {}, nullptr, 0.0f, true);
    effects_tng::Request move;
    move.kind = effects_tng::Request::MOVE;
    auto frame = [&] {
        for (int i = 0; i < moves; ++i) {
            move.id = ids[i % instances];
            move.position.x = static_cast<float>(i);
            manager->post(move);
        }
        timer.advance(1.0f / 60.0f);
        manager->update();
        manager->freeze(0);
        manager->begin_effects_work();
    };
    // The queues grow to their size in the first frames.
    frame();
    frame();
    const int64_t before = effect_bench_allocations();
    for (auto _ : state)
        frame();
    const int64_t allocations = effect_bench_allocations() - before;
    state.counters["allocations_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * moves);
}
BENCHMARK(BM_EffectMoveRequestsPerFrame)->Unit(benchmark::kMillisecond);

void BM_EffectThreadWakeAndIdle(benchmark::State& state) {
    const bool made = !kvl::ThreadManager::instance();
    if (made)
        new kvl::ThreadManager("Main");
    {
        auto manager = effect_bench_manager(true);
        for (auto _ : state) {
            manager->begin_effects_work();
            manager->wait_for_effects_thread();
        }
        state.counters["busy_waits"] = static_cast<double>(manager->busy_waits());
    }
    if (made)
        delete kvl::ThreadManager::instance();
}
BENCHMARK(BM_EffectThreadWakeAndIdle)->UseRealTime();

void BM_ConditionVariableWakeAndIdle(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable changed;
    bool work = false, stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> hold(lock);
        while (true) {
            changed.wait(hold, [&] { return work || stop; });
            if (stop)
                return;
            work = false;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold(lock);
        work = true;
        changed.notify_all();
        changed.wait(hold, [&] { return !work; });
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    changed.notify_all();
    worker.join();
}
BENCHMARK(BM_ConditionVariableWakeAndIdle)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
