// Allocation and release pairs of 16 bytes to 4 KB on one to eight threads:
// the default heap against the C library's malloc, in the same run.
#include "korvelx/utility/memory/default_heap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// One pair per iteration; the argument is the block size.
template <class Allocate, class Release>
void alloc_free_pairs(benchmark::State& state, Allocate allocate, Release release) {
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = allocate(size);
        benchmark::DoNotOptimize(p);
        static_cast<char*>(p)[0] = 1;
        release(p);
    }
    state.SetItemsProcessed(state.iterations());
}

void DefaultHeap_AllocFree(benchmark::State& state) {
    kvl::DefaultHeap& heap = kvl::default_heap();
    alloc_free_pairs(
        state, [&](size_t size) { return heap.allocate(0, nullptr, size, 1, 0, 0, 0); },
        [&](void* p) { heap.deallocate(0, p); });
}

void Malloc_AllocFree(benchmark::State& state) {
    alloc_free_pairs(
        state, [](size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

} // namespace

BENCHMARK(DefaultHeap_AllocFree)->RangeMultiplier(4)->Range(16, 4096)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(Malloc_AllocFree)->RangeMultiplier(4)->Range(16, 4096)->ThreadRange(1, 8)->UseRealTime();

BENCHMARK_MAIN();
