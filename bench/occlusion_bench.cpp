// One merge pass of the occlusion manager over square grids of 100 and 1,000
// edge-sharing quads, beside a brute-force test of every pair of the same
// quads with the same edge test; the time per pass, the time of the pairwise
// test and their ratio come from one run.
#include "korvelx/drawing/occlusion_manager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

// Quads of 200 by 200 in the plane z = 0, facing +z, in rows of `columns`.
std::vector<kvl::Occluder> occlusion_bench_grid(int count, int columns) {
    std::vector<kvl::Occluder> quads;
    for (int i = 0; i < count; ++i) {
        kvl::Matrix4 frame = kvl::Matrix4::identity();
        frame.set_row(1, {0, 0, 1});
        frame.set_row(2, {0, -1, 0});
        frame.set_row(3, {200.0f * float(i % columns) + 100.0f, 200.0f * float(i / columns) + 100.0f, 0});
        quads.push_back(kvl::make_occluder_quad(frame, {100, 0, 100}));
    }
    return quads;
}

double occlusion_bench_seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void MergeOccluders_BesidePairwiseTest(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<kvl::Occluder> quads = occlusion_bench_grid(count, count == 100 ? 10 : 40);
    double merge_seconds = 0.0, pairwise_seconds = 0.0;
    for (auto _ : state) {
        kvl::OcclusionManager manager;
        for (const kvl::Occluder& q : quads)
            manager.add_occluder(q);
        auto start = std::chrono::steady_clock::now();
        manager.merge_occluders(1);
        merge_seconds += occlusion_bench_seconds(start);
        benchmark::DoNotOptimize(manager.occluders().data());

        start = std::chrono::steady_clock::now();
        int pairs = 0;
        for (size_t i = 0; i < quads.size(); ++i)
            for (size_t j = i + 1; j < quads.size(); ++j)
                pairs += kvl::OcclusionManager::can_merge(quads[i], quads[j], kvl::DEFAULT_OCCLUDER_MERGE_TOLERANCE);
        pairwise_seconds += occlusion_bench_seconds(start);
        benchmark::DoNotOptimize(pairs);
    }
    const double runs = double(state.iterations());
    state.counters["pass_us"] = merge_seconds * 1e6 / runs;
    state.counters["pairwise_us"] = pairwise_seconds * 1e6 / runs;
    state.counters["ratio"] = pairwise_seconds > 0.0 ? merge_seconds / pairwise_seconds : 0.0;
}
BENCHMARK(MergeOccluders_BesidePairwiseTest)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
