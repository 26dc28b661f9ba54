// The default heap's per-thread front cache, on a heap of its own kind that
// is small enough to run out: counters stay exact with blocks released on
// other threads than took them, walks count cached blocks as free, releases
// stay checked, and out of memory and the end of a thread empty the caches.
#include "heap_test_output.h"
#include "korvelx/utility/memory/dynamicheap.h"
#include "korvelx/utility/memory/segment_allocator.h"
#include "platform/threads/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct CachedHeapLock {
    platform::CriticalSection section{4000};
};

// A release dynamic heap with the default heap's thread cache.
class CachedHeap : private CachedHeapLock, public kvl::DynamicHeap<0> {
public:
    explicit CachedHeap(size_t bytes) : DynamicHeap<0>("Cached", bytes, 16, &section) {
        enable_thread_cache(_reserved_base, _reserved_base + _reserved_size);
        set_out_of_memory_callback(&count_and_give_up, &out_of_memory_calls);
    }
    bool cached() const { return cache_enabled(); }

    // Chunks the allocator itself counts as in use: live blocks and cached ones.
    size_t allocator_used_chunks() {
        platform::ScopedLock hold(section);
        size_t used = 0;
        kvl::SegmentAllocator::walk(
            _mspace, kvl::SegmentAllocator::WALK_USED,
            [](void*, size_t, uint32_t, void* count) {
                ++*static_cast<size_t*>(count);
                return true;
            },
            &used);
        return used;
    }

    std::atomic<int> out_of_memory_calls{0};

private:
    static bool count_and_give_up(kvl::HeapBase*, size_t, void* calls) {
        ++*static_cast<std::atomic<int>*>(calls);
        return false;
    }
};

void* take(CachedHeap& heap, size_t bytes) { return heap.allocate(0, nullptr, bytes, 1, 0, 0, 0); }

// Request sizes across the fine and the coarse bins, and past the cache.
size_t mixed_size(int i, int t) {
    static const size_t sizes[] = {1, 16, 24, 25, 100, 256, 500, 1000, 1016, 1017, 1500, 3000, 4000, 8000, 8184, 9000, 20000};
    return sizes[static_cast<size_t>(i * 7 + t) % (sizeof sizes / sizeof sizes[0])];
}

// Fills the calling thread's cache: four blocks of every size up to 512
// bytes taken, then released (well below what one thread may cache).
void fill_cache(CachedHeap& heap) {
    std::vector<void*> blocks;
    for (size_t bytes = 16; bytes <= 512; bytes += 16)
        for (int i = 0; i < 4; ++i)
            blocks.push_back(take(heap, bytes));
    for (void* p : blocks)
        heap.deallocate(0, p);
}

TEST(HeapThreadCacheThreads, CountsStayExactWithBlocksReleasedOnOtherThreads) {
    CachedHeap heap(64 << 20);
    ASSERT_TRUE(heap.cached());
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 3;
    constexpr int BLOCKS = 600;
    // Thread t takes blocks into held[t]; after a pause the next thread releases them.
    std::vector<std::vector<void*>> held(THREADS);
    std::atomic<size_t> held_bytes{0};
    std::barrier<> pause(THREADS + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                for (int i = 0; i < BLOCKS; ++i) {
                    auto* p = static_cast<unsigned char*>(take(heap, mixed_size(i, t + round)));
                    EXPECT_NE(p, nullptr);
                    p[0] = static_cast<unsigned char>(t);
                    held_bytes += heap.allocation_size(p);
                    held[t].push_back(p);
                    // Some go back at once, into this thread's cache.
                    if (i % 3 == 0) {
                        held_bytes -= heap.allocation_size(p);
                        heap.deallocate(0, p);
                        held[t].pop_back();
                    }
                }
                pause.arrive_and_wait(); // the main thread reads the counters
                pause.arrive_and_wait();
                const int from = (t + 1) % THREADS;
                for (void* p : held[from]) {
                    EXPECT_EQ(static_cast<unsigned char*>(p)[0], from);
                    held_bytes -= heap.allocation_size(p);
                    heap.deallocate(0, p);
                }
                pause.arrive_and_wait();
                held[from].clear();
                pause.arrive_and_wait();
            }
        });
    }
    for (int round = 0; round < ROUNDS; ++round) {
        pause.arrive_and_wait();
        size_t count = 0;
        for (const auto& blocks : held)
            count += blocks.size();
        const kvl::HeapStatistics s = heap.statistics();
        EXPECT_EQ(s.live_count, count) << round;
        EXPECT_EQ(s.live_bytes, held_bytes.load()) << round;
        // The walk counts what the caches hold as free: in use is what the threads hold.
        kvl::HeapAnalysis a;
        heap.analyze(&a);
        EXPECT_EQ(a.used_count, count) << round;
        EXPECT_EQ(a.used_bytes, s.live_chunk_bytes) << round;
        size_t used_by_class = 0;
        for (size_t k : a.used_counts)
            used_by_class += k;
        EXPECT_EQ(used_by_class, count) << round;
        EXPECT_GT(heap.allocator_used_chunks(), count) << "the caches hold blocks";
        kvl::HeapDumpConfig dump;
        heap.dump_memory(&dump);
        EXPECT_EQ(dump.matched_count, count) << round;
        EXPECT_EQ(dump.matched_bytes, s.live_chunk_bytes) << round;
        pause.arrive_and_wait();
        pause.arrive_and_wait(); // all released
        EXPECT_EQ(heap.statistics().live_count, 0u) << round;
        EXPECT_EQ(heap.statistics().live_bytes, 0u) << round;
        pause.arrive_and_wait();
    }
    for (std::thread& thread : threads)
        thread.join();
    const kvl::HeapStatistics s = heap.statistics();
    EXPECT_EQ(s.live_count, 0u);
    EXPECT_EQ(s.live_chunk_bytes, 0u);
    EXPECT_EQ(s.total_allocations, size_t(THREADS * ROUNDS * BLOCKS));
    EXPECT_GE(s.peak_count, size_t(THREADS * BLOCKS * 2 / 3));
}

// The smallest and largest chunks in use and free, with the caches taken
// into account: a thread caches 32- and 8192-byte chunks, and holds a 1 KB one.
TEST(HeapThreadCacheThreads, AnalysisCountsCachedChunksAsFreeBySizeClass) {
    CachedHeap heap(8 << 20);
    void* small = take(heap, 24);   // chunk 32
    void* middle = take(heap, 1000); // chunk 1008
    void* large = take(heap, 8184);  // chunk 8192
    heap.deallocate(0, small);
    heap.deallocate(0, large);
    kvl::HeapAnalysis a;
    heap.analyze(&a);
    // The refills put more blocks of each size in the cache: all of them free.
    EXPECT_EQ(a.used_count, 1u);
    EXPECT_EQ(a.used_bytes, 1008u);
    EXPECT_EQ(a.used_smallest, 1008u);
    EXPECT_EQ(a.used_largest, 1008u);
    EXPECT_EQ(a.used_counts[kvl::heap_size_class(1008)], 1u);
    EXPECT_EQ(a.free_smallest, 32u);
    EXPECT_GE(a.free_counts[kvl::heap_size_class(32)], 1u);
    EXPECT_GE(a.free_counts[kvl::heap_size_class(8192)], 1u);
    kvl::HeapAnalysis free_only;
    free_only.free_only = true;
    heap.analyze(&free_only);
    EXPECT_EQ(free_only.free_count, a.free_count);
    EXPECT_EQ(free_only.free_bytes, a.free_bytes);
    EXPECT_EQ(free_only.used_count, 0u);
    heap.deallocate(0, middle);
}

TEST(HeapThreadCacheThreads, ASecondReleaseThroughTheCacheIsCaught) {
    CachedHeap heap(8 << 20);
    kvl::test::HeapOutputCapture capture;
    for (size_t bytes : {size_t(1), size_t(100), size_t(1000), size_t(3000), size_t(8000)}) {
        void* p = take(heap, bytes);
        ASSERT_NE(p, nullptr);
        heap.deallocate(0, p);
        const size_t live = heap.statistics().live_count;
        capture.clear();
        heap.deallocate(0, p);
        EXPECT_EQ(capture.breaks(), 1u) << bytes;
        EXPECT_EQ(heap.statistics().live_count, live) << bytes;
        // Had it been cached twice, the next two takes would hand out the same block.
        void* a = take(heap, bytes);
        void* b = take(heap, bytes);
        EXPECT_NE(a, b) << bytes;
        heap.deallocate(0, a);
        heap.deallocate(0, b);
    }
    EXPECT_EQ(heap.statistics().live_count, 0u);
}

// Pointers the cache does not own reach the allocator's misuse check: one
// outside the heap, and a large block released twice (the allocator's own).
TEST(HeapThreadCacheThreads, ForeignAndUncachedPointersReachTheMisuseCheck) {
    CachedHeap heap(8 << 20);
    kvl::test::HeapOutputCapture capture;
    alignas(16) static unsigned char outside[256];
    heap.deallocate(0, outside + 32);
    EXPECT_EQ(capture.breaks(), 1u);
    void* large = take(heap, 20000);
    heap.deallocate(0, large);
    capture.clear();
    heap.deallocate(0, large);
    EXPECT_EQ(capture.breaks(), 1u);
    EXPECT_EQ(heap.statistics().live_count, 0u);
}

// A thread's cache goes back to the heap when the thread ends: the allocator
// then has in use exactly what is live. (The main thread takes nothing here.)
TEST(HeapThreadCacheThreads, AThreadThatEndedLeavesNothingCached) {
    CachedHeap heap(16 << 20);
    std::latch filled(1), finish(1);
    void* kept = nullptr;
    std::thread worker([&] {
        fill_cache(heap);
        kept = take(heap, 300);
        filled.count_down();
        finish.wait();
    });
    filled.wait();
    EXPECT_EQ(heap.statistics().live_count, 1u);
    EXPECT_GT(heap.allocator_used_chunks(), 1u);
    finish.count_down();
    worker.join();
    EXPECT_EQ(heap.statistics().live_count, 1u);
    EXPECT_EQ(heap.allocator_used_chunks(), 1u);
    // Released on another thread, which then ends: nothing stays cached either.
    std::thread([&] { heap.deallocate(0, kept); }).join();
    EXPECT_EQ(heap.allocator_used_chunks(), 0u);
    EXPECT_EQ(heap.statistics().live_count, 0u);
}

// Out of memory while caches are full: the calling thread's cache is emptied
// and the call tried again; the other threads empty theirs at their next call.
TEST(HeapThreadCacheThreads, OutOfMemoryWithFullCachesRecovers) {
    CachedHeap heap(2 << 20);
    std::latch filled(1), exhausted(1), other_called(1), finish(1);
    std::thread other([&] {
        fill_cache(heap);
        filled.count_down();
        exhausted.wait();
        // Its next call: served from its cache, after the flag empties it.
        void* p = take(heap, 16);
        heap.deallocate(0, p);
        other_called.count_down();
        finish.wait();
    });
    filled.wait();
    fill_cache(heap);
    std::vector<void*> blocks;
    while (void* p = take(heap, 1000))
        blocks.push_back(p);
    EXPECT_GE(heap.out_of_memory_calls.load(), 1);
    // Everything is in use but what the other thread still caches.
    kvl::HeapAnalysis a;
    heap.analyze(&a);
    const size_t cached_by_other = a.free_bytes - a.top_size;
    EXPECT_GT(cached_by_other, 20000u);
    EXPECT_EQ(take(heap, 1000), nullptr);

    exhausted.count_down();
    other_called.wait();
    size_t recovered = 0;
    while (void* p = take(heap, 1000)) {
        blocks.push_back(p);
        ++recovered;
    }
    EXPECT_GE(recovered * 1008, cached_by_other / 2) << cached_by_other;
    finish.count_down();
    other.join();
    for (void* p : blocks)
        heap.deallocate(0, p);
    EXPECT_EQ(heap.statistics().live_count, 0u);
}

} // namespace
