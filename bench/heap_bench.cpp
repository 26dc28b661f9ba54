// Allocation and release pairs of 16 bytes to 4 KB on one to eight threads,
// in the same run: the default heap; the same allocator behind a plain
// std::mutex (the bound of a one-lock design); the C library's malloc; and
// mimalloc's mi_malloc as the state of the art, loaded at run time so that its
// malloc does not replace the C library's for the rest of the process.
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/memory/segment_allocator.h"
#include "platform/process/dynamic_library.h"

#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <thread>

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

// The segment allocator over a fixed 64 MB region, under a std::mutex.
struct MutexSegment {
    static constexpr size_t REGION = size_t(64) << 20;
    std::mutex mutex;
    void* region = std::malloc(REGION);
    kvl::SegmentAllocator* allocator = kvl::SegmentAllocator::create(
        region, REGION, 16, true, false, [](ptrdiff_t, void*) { return kvl::SegmentAllocator::growth_failure(); },
        nullptr);
};

MutexSegment& mutex_segment() {
    static MutexSegment instance;
    return instance;
}

void MutexSegment_AllocFree(benchmark::State& state) {
    MutexSegment& m = mutex_segment();
    alloc_free_pairs(
        state,
        [&](size_t size) {
            std::lock_guard<std::mutex> lock(m.mutex);
            return kvl::SegmentAllocator::allocate(m.allocator, size);
        },
        [&](void* p) {
            std::lock_guard<std::mutex> lock(m.mutex);
            kvl::SegmentAllocator::free(m.allocator, p);
        });
}

void Malloc_AllocFree(benchmark::State& state) {
    alloc_free_pairs(
        state, [](size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

struct Mimalloc {
    using Allocate = void* (*)(size_t);
    using Release = void (*)(void*);
    platform::LibraryHandle library = platform::library_load("libmimalloc.so.2");
    Allocate allocate = library ? reinterpret_cast<Allocate>(platform::library_symbol(library, "mi_malloc")) : nullptr;
    Release release = library ? reinterpret_cast<Release>(platform::library_symbol(library, "mi_free")) : nullptr;
};

const Mimalloc& mimalloc() {
    static const Mimalloc instance;
    return instance;
}

void Mimalloc_AllocFree(benchmark::State& state) {
    const Mimalloc& mi = mimalloc();
    if (!mi.allocate || !mi.release) {
        state.SkipWithError("libmimalloc.so.2 not found (Debian libmimalloc-dev)");
        for (auto _ : state) {
        }
        return;
    }
    alloc_free_pairs(state, mi.allocate, mi.release);
}

} // namespace

BENCHMARK(DefaultHeap_AllocFree)->RangeMultiplier(4)->Range(16, 4096)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(MutexSegment_AllocFree)->RangeMultiplier(4)->Range(16, 4096)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(Malloc_AllocFree)->RangeMultiplier(4)->Range(16, 4096)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(Mimalloc_AllocFree)->RangeMultiplier(4)->Range(16, 4096)->ThreadRange(1, 8)->UseRealTime();

// The engine never runs on one thread alone (workers, the render thread, the
// console server). Until a second thread has existed, the C library takes its
// locks without atomic instructions, which would flatter the plain-mutex
// figures at one thread: the measured process starts one first, as the engine
// does.
int main(int argc, char** argv) {
    std::thread([] {}).join();
    return run_benchmarks(argc, argv);
}
