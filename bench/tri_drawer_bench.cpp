// The triangle drawer's quads (a request for a matching atom, then the quad,
// as an overlay draws them) beside appending the same 24-byte vertices to a
// std::vector: vertices per millisecond of each and their ratio in one run.
#include "korvelx/drawing/tri_drawer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// Quads per measured pass; 20,000 quads fill one atom and start a second.
int tri_bench_quads() { return std::getenv("KVL_BENCH_SMOKE") ? 2000 : 20000; }

void TriDrawerQuads_BesideVectorAppend(benchmark::State& state) {
    const int quads = tri_bench_quads();
    double drawer_seconds = 0.0, vector_seconds = 0.0;
    for (auto _ : state) {
        kvl::TriDrawer drawer;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < quads; ++i) {
            const float x = float(i);
            drawer.get_atom({}, 6, 1.0f)->add_quad({x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}, 0xFF00FF00u);
        }
        drawer_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(drawer.active().data());

        std::vector<kvl::TriDrawerVertex> list;
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < quads; ++i) {
            const float x = float(i);
            list.push_back({{x, 0, 0}, 0xFF00FF00u, {0, 0}});
            list.push_back({{x + 1, 0, 0}, 0xFF00FF00u, {0, 0}});
            list.push_back({{x + 1, 1, 0}, 0xFF00FF00u, {0, 0}});
            list.push_back({{x + 1, 1, 0}, 0xFF00FF00u, {0, 0}});
            list.push_back({{x, 1, 0}, 0xFF00FF00u, {0, 0}});
            list.push_back({{x, 0, 0}, 0xFF00FF00u, {0, 0}});
        }
        vector_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(list.data());
    }
    const double vertices = double(state.iterations()) * quads * 6;
    state.counters["drawer_vertices_per_ms"] = drawer_seconds > 0.0 ? vertices / (drawer_seconds * 1e3) : 0.0;
    state.counters["vector_vertices_per_ms"] = vector_seconds > 0.0 ? vertices / (vector_seconds * 1e3) : 0.0;
    state.counters["ratio"] = vector_seconds > 0.0 ? drawer_seconds / vector_seconds : 0.0;
}

BENCHMARK(TriDrawerQuads_BesideVectorAppend)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
