// Cost of one profiled scope (a START/STOP pair) beside the bare time-stamp read
// that each event makes.
#include "korvelx/utility/profiler/profiler.h"
#include "platform/system/time_stamp_counter.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_BareRdtsc(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::read_time_stamp_counter());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareRdtsc);

void BM_ProfilerStartStopPair(benchmark::State& state) {
    std::unique_ptr<kvl::Profiler> profiler(new kvl::Profiler());
    const kvl::idstring name("scope");
    const kvl::idstring object("object");
    // A frame step now and then keeps the buffer under its event limit, as frames do.
    constexpr int kPairsPerFrame = 10000;
    int pairs = 0;
    for (auto _ : state) {
        profiler->stop(profiler->start(name, object));
        if (++pairs == kPairsPerFrame) {
            profiler->next_frame(false);
            pairs = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProfilerStartStopPair);

} // namespace

BENCHMARK_MAIN();
