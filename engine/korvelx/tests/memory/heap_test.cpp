#include "korvelx/utility/memory/heap.h"

#include "heap_test_output.h"
#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/heap_output.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/segment_allocator.h"
#include "korvelx/utility/memory/staticheap.h"
#include "platform/threads/critical_section.h"
#include "byte_sizes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using kvl::ALLOCATEFLAG_ALIGNMENT;
using kvl::ALLOCATEFLAG_FILL;

using kvl_test::MB;

// A release heap over a plain buffer.
struct BufferHeap {
    std::vector<unsigned char> memory = std::vector<unsigned char>(256 * 1024);
    kvl::Heap<0> heap;
    BufferHeap() { EXPECT_TRUE(heap.initialize("Buffer", memory.data(), memory.size())); }
};

TEST(ReleaseHeap, InitializeRefusesSecondTimeNullAndZero) {
    std::vector<unsigned char> memory(64 * 1024);
    kvl::Heap<0> heap;
    EXPECT_FALSE(heap.initialize("x", nullptr, memory.size()));
    EXPECT_FALSE(heap.initialize("x", memory.data(), 0));
    EXPECT_FALSE(heap.initialize("x", memory.data(), 100)); // too small for the allocator
    EXPECT_FALSE(heap.initialized());
    EXPECT_TRUE(heap.initialize("AVeryLongHeapNameIndeed", memory.data(), memory.size()));
    EXPECT_STREQ(heap.name(), "AVeryLongHeapNa"); // 15 characters kept
    EXPECT_FALSE(heap.initialize("x", memory.data(), memory.size()));
    EXPECT_EQ(heap.default_alignment(), 16u);
}

TEST(ReleaseHeap, StatisticsFollowAllocationsResizesAndReleases) {
    BufferHeap b;
    kvl::Heap<0>& heap = b.heap;
    void* p = heap.allocate(0, nullptr, 10, 10, 0, 0, 0); // 100 bytes: chunk 112, usable 104
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap.allocation_size(p), 104u);
    kvl::HeapStatistics s = heap.statistics();
    EXPECT_EQ(s.live_count, 1u);
    EXPECT_EQ(s.live_bytes, 104u);
    EXPECT_EQ(s.live_chunk_bytes, 112u);
    EXPECT_EQ(s.total_allocations, 1u);

    void* q = heap.allocate(0, p, 1000, 1, 0, 0, 0); // resize: one release, one allocation
    s = heap.statistics();
    EXPECT_EQ(s.live_count, 1u);
    EXPECT_EQ(s.live_bytes, heap.allocation_size(q));
    EXPECT_EQ(s.live_chunk_bytes, 1008u);
    EXPECT_EQ(s.total_allocations, 2u);
    EXPECT_EQ(s.peak_chunk_bytes, 1008u);

    heap.deallocate(0, q);
    heap.deallocate(0, nullptr);
    s = heap.statistics();
    EXPECT_EQ(s.live_count, 0u);
    EXPECT_EQ(s.live_bytes, 0u);
    EXPECT_EQ(s.live_chunk_bytes, 0u);
    EXPECT_EQ(s.peak_count, 1u);
    EXPECT_EQ(s.allocate_time, 0.0f);
    EXPECT_EQ(heap.allocation_size(nullptr), 0u);
}

TEST(ReleaseHeap, FillCoversExactlyTheBytesBeyondTheOldUsableSize) {
    BufferHeap b;
    kvl::Heap<0>& heap = b.heap;
    auto* p = static_cast<unsigned char*>(heap.allocate(0, nullptr, 20, 1, 0, 0xAB, ALLOCATEFLAG_FILL));
    const size_t usable = heap.allocation_size(p); // 24
    EXPECT_EQ(usable, 24u);
    EXPECT_TRUE(std::all_of(p, p + 20, [](unsigned char c) { return c == 0xAB; }));
    std::memset(p, 0x11, usable);
    // Shrinking keeps the data and fills nothing.
    p = static_cast<unsigned char*>(heap.allocate(0, p, 8, 1, 0, 0xCD, ALLOCATEFLAG_FILL));
    EXPECT_TRUE(std::all_of(p, p + 8, [](unsigned char c) { return c == 0x11; }));
    // Growing fills from the old usable size up to the new size.
    const size_t old_usable = heap.allocation_size(p);
    auto* q = static_cast<unsigned char*>(heap.allocate(0, p, 300, 1, 0, 0xCD, ALLOCATEFLAG_FILL));
    EXPECT_TRUE(std::all_of(q, q + old_usable, [](unsigned char c) { return c == 0x11; }));
    EXPECT_TRUE(std::all_of(q + old_usable, q + 300, [](unsigned char c) { return c == 0xCD; }));
    heap.deallocate(0, q);
}

TEST(ReleaseHeap, AlignmentFlagAsksForLargerAlignments) {
    BufferHeap b;
    for (size_t alignment : {32u, 64u, 256u, 4096u}) {
        void* p = b.heap.allocate(0, nullptr, 40, 1, alignment, 0, ALLOCATEFLAG_ALIGNMENT);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        void* plain = b.heap.allocate(0, nullptr, 40, 1, alignment, 0, 0); // no flag: default alignment
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % 16, 0u);
        b.heap.deallocate(0, p);
        b.heap.deallocate(0, plain);
    }
}

TEST(ReleaseHeap, AnalyzeAndDumpCountChunks) {
    BufferHeap b;
    void* a = b.heap.allocate(0, nullptr, 100, 1, 0, 0, 0); // 112
    void* c = b.heap.allocate(0, nullptr, 300, 1, 0, 0, 0); // 320
    void* d = b.heap.allocate(0, nullptr, 20, 1, 0, 0, 0);  // 32
    b.heap.deallocate(0, c);

    kvl::HeapAnalysis all;
    b.heap.analyze(&all);
    EXPECT_EQ(all.used_count, 2u);
    EXPECT_EQ(all.used_bytes, 144u);
    EXPECT_EQ(all.used_largest, 112u);
    EXPECT_EQ(all.used_smallest, 32u);
    EXPECT_EQ(all.used_counts[7], 1u); // 112: 64..127
    EXPECT_EQ(all.used_counts[6], 1u); // 32: 32..63
    EXPECT_EQ(all.free_count, 2u);     // the freed chunk and the top
    EXPECT_EQ(all.free_smallest, 320u);
    EXPECT_EQ(all.top_size, all.free_bytes - 320);

    kvl::HeapAnalysis free_only;
    free_only.free_only = true;
    b.heap.analyze(&free_only);
    EXPECT_TRUE(free_only.free_only);
    EXPECT_EQ(free_only.used_count, 0u);
    EXPECT_EQ(free_only.free_bytes, all.free_bytes);

    kvl::HeapDumpConfig config;
    config.matched_count = 99;
    b.heap.dump_memory(&config);
    EXPECT_EQ(config.matched_count, 2u);
    EXPECT_EQ(config.matched_bytes, 144u);
    b.heap.dump_memory(nullptr);
    EXPECT_EQ(b.heap.check_corruption(0), 0u);
    b.heap.deallocate(0, a);
    b.heap.deallocate(0, d);
}

TEST(ReleaseHeap, StateTagCountsUpAndWraps) {
    BufferHeap b;
    uint8_t tag = 0;
    for (int i = 0; i < 255; ++i)
        tag = b.heap.obtain_state_tag();
    EXPECT_EQ(tag, 255u);
    EXPECT_EQ(b.heap.obtain_state_tag(), 0u);
}

// A count times element size that overflows is not served: it goes to the
// out-of-memory callback like any request the allocator cannot meet.
TEST(ReleaseHeap, OverflowingProductTakesTheOutOfMemoryPath) {
    BufferHeap b;
    struct Seen {
        size_t requested = 0;
        int calls = 0;
    } seen;
    b.heap.set_out_of_memory_callback(
        [](kvl::HeapBase*, size_t requested, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->requested = requested;
            ++s->calls;
            return true;
        },
        &seen);
    EXPECT_EQ(b.heap.allocate(0, nullptr, SIZE_MAX / 2, 4, 0, 0, 0), nullptr);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.requested, SIZE_MAX);

    b.heap.set_out_of_memory_callback(&kvl::Heap<0>::standard_out_of_memory, nullptr);
    EXPECT_THROW(b.heap.allocate(0, nullptr, size_t(1) << 33, size_t(1) << 33, 0, 0, 0), kvl::OOMException);
}

TEST(ReleaseHeap, CallbackThatMakesRoomGetsOneRetry) {
    BufferHeap b;
    void* big = b.heap.allocate(0, nullptr, 200 * 1024, 1, 0, 0, 0);
    ASSERT_NE(big, nullptr);
    struct Room {
        kvl::Heap<0>* heap;
        void* block;
    } room{&b.heap, big};
    b.heap.set_out_of_memory_callback(
        [](kvl::HeapBase*, size_t, void* user) {
            auto* r = static_cast<Room*>(user);
            r->heap->deallocate(0, r->block);
            return true;
        },
        &room);
    void* p = b.heap.allocate(0, nullptr, 150 * 1024, 1, 0, 0, 0);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(b.heap.statistics().live_count, 1u);
}

// The standard callback names the heap, registers the memory report with
// the crash handler and throws; the heap's lock is free afterwards, so other
// threads go on allocating.
TEST(StaticHeapExhaustion, ThrowsOutOfMemoryAndOtherThreadsStillAllocate) {
    kvl::test::HeapOutputCapture output;
    platform::CriticalSection lock(4000);
    kvl::StaticHeap<0> heap("Small", 1 * MB, 16, &lock);
    std::vector<void*> blocks;
    try {
        for (;;)
            blocks.push_back(heap.allocate(0, nullptr, 10000, 1, 0, 0, 0));
        FAIL() << "the heap never ran out";
    } catch (const kvl::OOMException& e) {
        EXPECT_STREQ(e.what(), "Out of memory in heap Small");
        EXPECT_EQ(e.requested_bytes(), 10000u);
    }
    EXPECT_GT(blocks.size(), 90u);

    std::thread other([&] {
        ASSERT_TRUE(lock.try_enter()); // not left held by the throw
        lock.leave();
        heap.deallocate(0, blocks.back());
        void* p = heap.allocate(0, nullptr, 5000, 1, 0, 0, 0);
        EXPECT_NE(p, nullptr);
        blocks.back() = p;
    });
    other.join();

    const auto& registered = kvl::crash_callbacks::callbacks(kvl::crash_callbacks::lock);
    EXPECT_NE(std::find(registered.begin(), registered.end(), &kvl::Heap<0>::report_out_of_memory), registered.end());

    // The report, as the crash handler would run it.
    kvl::Heap<0>::report_out_of_memory();
    const std::string text = output.text();
    EXPECT_NE(text.find("[Heap] out of memory in heap 'Small' (0x"), std::string::npos) << text;
    EXPECT_NE(text.find("[Heap] requested bytes  :      10000 bytes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Heap] heap size        :    1048576 bytes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Heap] used <     16384 :"), std::string::npos) << text;
    EXPECT_NE(text.find("[Heap] frag total pct   :"), std::string::npos) << text;
    for (void* p : blocks)
        heap.deallocate(0, p);
    EXPECT_EQ(heap.statistics().live_count, 0u);
}

#if KVL_REPLACE_GLOBAL_NEW

TEST(GlobalNew, NewAndDeleteAreCountedInTheDefaultHeap) {
    kvl::DefaultHeap& heap = kvl::default_heap();
    const kvl::HeapStatistics before = heap.statistics();
    auto* numbers = new std::vector<int>(1000, 7);
    const kvl::HeapStatistics during = heap.statistics();
    EXPECT_EQ(during.total_allocations, before.total_allocations + 2); // the vector and its elements
    EXPECT_GE(during.live_bytes, before.live_bytes + 4000);
    EXPECT_GE(heap.allocation_size(numbers->data()), 4000u);
    delete numbers;
    EXPECT_EQ(heap.statistics().live_count, before.live_count);
}

TEST(GlobalNew, ZeroSizeAlignedAndNothrowForms) {
    void* zero = ::operator new(0);
    EXPECT_NE(zero, nullptr);
    EXPECT_GE(kvl::allocation_size(zero), 1u);
    ::operator delete(zero);
    ::operator delete(nullptr);

    struct alignas(256) Wide {
        char bytes[300];
    };
    auto* wide = new Wide[3];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 256, 0u);
    delete[] wide;

    void* huge = ::operator new(size_t(1) << 46, std::nothrow);
    EXPECT_EQ(huge, nullptr);
    try {
        (void)::operator new(size_t(1) << 46);
        FAIL();
    } catch (const kvl::OOMException& e) {
        EXPECT_STREQ(e.what(), "Out of memory in heap DefaultHeap");
    }
}

#endif

TEST(GlobalAllocation, ReallocateCopiesAndAlignedAllocationAligns) {
    auto* p = static_cast<char*>(kvl::reallocate(nullptr, 10));
    std::memcpy(p, "abcdefghij", 10);
    auto* q = static_cast<char*>(kvl::reallocate(p, 5000));
    EXPECT_EQ(std::string(q, 10), "abcdefghij");
    EXPECT_GE(kvl::allocation_size(q), 5000u);
    auto* r = static_cast<char*>(kvl::reallocate(q, 4));
    EXPECT_EQ(std::string(r, 4), "abcd");
    EXPECT_EQ(kvl::reallocate(r, 0), nullptr);
    EXPECT_EQ(kvl::allocation_size(nullptr), 0u);

    void* aligned = kvl::allocate_aligned(0, 128);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 128, 0u);
    // The aligned form of delete matches it in every build; with the default
    // heap behind operator new any form would.
    ::operator delete(aligned, std::align_val_t(128));
}

// A heap with a lock serves several threads; its counters stay exact.
TEST(LockedHeap, ThreadsShareItAndTheCountersAddUp) {
    platform::CriticalSection lock(4000);
    kvl::StaticHeap<1> heap("Shared", 8 * MB, 16, &lock);
    const kvl::HeapStatistics before = heap.statistics();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&heap, t] {
            std::vector<unsigned char*> blocks;
            for (int i = 0; i < 5000; ++i) {
                const size_t size = 1 + static_cast<size_t>((i * 31 + t * 7) % 600);
                auto* p = static_cast<unsigned char*>(heap.allocate(0, nullptr, size, 1, 0, static_cast<uint8_t>(t),
                                                                    ALLOCATEFLAG_FILL));
                blocks.push_back(p);
                if (blocks.size() > 32) {
                    EXPECT_EQ(blocks.front()[0], t);
                    heap.deallocate(0, blocks.front());
                    blocks.erase(blocks.begin());
                }
            }
            for (unsigned char* p : blocks)
                heap.deallocate(0, p);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const kvl::HeapStatistics after = heap.statistics();
    EXPECT_EQ(after.live_count, before.live_count);
    EXPECT_EQ(after.live_bytes, before.live_bytes);
    EXPECT_EQ(after.total_allocations, before.total_allocations + 20000);
    EXPECT_EQ(heap.check_corruption(0), 2u); // the reserve block and the top
}

// Once the start-up declares the log channels ready, heap messages go to
// them instead of the debugger output.
TEST(HeapMessages, GoToTheChannelsOnceTheLogIsReady) {
    kvl::test::HeapOutputCapture debugger;
    kvl::LogCapture log;
    kvl::heap_printf(kvl::HEAP_MESSAGE_WARNING, "[Heap] before %d\n", 1);
    kvl::set_heap_log_ready(true);
    kvl::heap_printf(kvl::HEAP_MESSAGE_WARNING, "[Heap] after %d\n", 2);
    kvl::heap_printf(kvl::HEAP_MESSAGE_ERROR, "[Heap] error\n");
    kvl::heap_printf(7, "[Heap] info\n");
    kvl::set_heap_log_ready(false);
    EXPECT_EQ(debugger.text(), "[Heap] before 1\n");
    EXPECT_TRUE(log.contains("WRN", "[Heap] after 2"));
    EXPECT_TRUE(log.contains("ERR", "[Heap] error"));
    EXPECT_TRUE(log.contains("INF", "[Heap] info"));
}

TEST(GlobalNew, ThreadsAllocateAndFreeConcurrently) {
    constexpr int THREADS = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            std::vector<std::unique_ptr<std::string>> texts;
            for (int i = 0; i < 20000; ++i) {
                texts.push_back(std::make_unique<std::string>(static_cast<size_t>(16 + (i * 7 + t) % 700), 'a' + t));
                if (texts.size() > 64) {
                    ASSERT_EQ((*texts.front())[0], 'a' + t);
                    texts.erase(texts.begin());
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace
