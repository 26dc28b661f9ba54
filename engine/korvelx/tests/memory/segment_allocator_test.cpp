#include "korvelx/utility/memory/segment_allocator.h"

#include "heap_test_output.h"
#include "korvelx/utility/memory/heap_output.h"
#include "sbrk_region.h"
#include "byte_sizes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kvl::SegmentAllocator;
using kvl::test::SbrkRegion;

using kvl_test::MB;

struct WalkRecord {
    std::vector<std::pair<size_t, uint32_t>> chunks; // size, kind
};

bool record_chunk(void*, size_t size, uint32_t kind, void* user_data) {
    static_cast<WalkRecord*>(user_data)->chunks.emplace_back(size, kind);
    return true;
}

// The sizes of the allocator's layout with 8-byte words, for the alignments
// the heaps use. These are the 64-bit counterparts of the 32-bit figures
// (minimum chunk 16, top foot 40/56, state 472/480).
TEST(SegmentAllocatorLayout, DerivedSizesFor64BitWords) {
    EXPECT_EQ(SegmentAllocator::min_chunk_size_for(8), 32u);
    EXPECT_EQ(SegmentAllocator::min_chunk_size_for(16), 32u);
    EXPECT_EQ(SegmentAllocator::min_chunk_size_for(64), 64u);
    EXPECT_EQ(SegmentAllocator::max_small_request_for(8), 240u);
    EXPECT_EQ(SegmentAllocator::max_small_request_for(16), 232u);
    EXPECT_EQ(SegmentAllocator::top_foot_size_for(8), 72u);
    EXPECT_EQ(SegmentAllocator::top_foot_size_for(16), 80u);
    EXPECT_EQ(SegmentAllocator::state_size_for(8), 936u);
    EXPECT_EQ(SegmentAllocator::state_size_for(16), 944u);
}

struct ChunkCase {
    size_t alignment;
    size_t request;
    size_t chunk;
};

// 32-bit figures in brackets: a 1-byte request took 16 bytes (usable 12), 13
// bytes took 32, and 100 bytes took 104 at alignment 8 and 112 at 16.
TEST(SegmentAllocatorLayout, ChunkSizesOfRequests) {
    const ChunkCase cases[] = {
        {16, 1, 32},   // [16]: usable 24
        {16, 24, 32},  // the largest request in a minimum chunk
        {16, 25, 48},  // [13 -> 32]: one byte more takes the next size
        {8, 100, 112}, // [104]
        {16, 100, 112}, // [112]
        {8, 25, 40},
        {64, 1, 64},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " request " << c.request);
        EXPECT_EQ(SegmentAllocator::request_chunk_size(c.request, c.alignment), c.chunk);
        std::vector<unsigned char> region(64 * 1024 + 64);
        char* base = reinterpret_cast<char*>(region.data());
        SegmentAllocator* m = SegmentAllocator::create(base, 64 * 1024, c.alignment, false, false, nullptr, nullptr);
        ASSERT_NE(m, nullptr);
        void* p = SegmentAllocator::allocate(m, c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        EXPECT_EQ(SegmentAllocator::chunk_size(p), c.chunk);
        EXPECT_EQ(SegmentAllocator::usable_size(p), c.chunk - 8);
        SegmentAllocator::free(m, p);
        EXPECT_EQ(SegmentAllocator::usable_size(p), 0u);
    }
}

TEST(SegmentAllocator, RefusesRegionsTooSmall) {
    std::vector<unsigned char> region(4096);
    const size_t smallest = SegmentAllocator::state_size_for(16) + SegmentAllocator::top_foot_size_for(16);
    EXPECT_EQ(SegmentAllocator::create(region.data(), smallest, 16, false, false, nullptr, nullptr), nullptr);
    EXPECT_NE(SegmentAllocator::create(region.data(), 4096, 16, false, false, nullptr, nullptr), nullptr);
}

TEST(SegmentAllocator, FreshInstanceWalksOnlyTheTop) {
    std::vector<unsigned char> region(64 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(region.data(), region.size(), 16, false, false, nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    for (uint32_t kinds : {7u, 5u}) {
        WalkRecord walk;
        EXPECT_EQ(SegmentAllocator::walk(m, kinds, record_chunk, &walk), 1u);
        ASSERT_EQ(walk.chunks.size(), 1u);
        EXPECT_EQ(walk.chunks[0].second, SegmentAllocator::WALK_TOP);
        EXPECT_EQ(walk.chunks[0].first, m->top_size());
    }
}

TEST(SegmentAllocator, WalkReportsChunksInAddressOrderAndFreeChunksFromBins) {
    std::vector<unsigned char> region(64 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(region.data(), region.size(), 16, false, false, nullptr, nullptr);
    void* a = SegmentAllocator::allocate(m, 100);  // 112
    void* b = SegmentAllocator::allocate(m, 300);  // 320
    void* c = SegmentAllocator::allocate(m, 40);   // 48
    void* d = SegmentAllocator::allocate(m, 1000); // 1008
    SegmentAllocator::allocate(m, 10);             // keeps d off the top
    SegmentAllocator::free(m, b);
    SegmentAllocator::free(m, d);
    (void)a;
    (void)c;

    WalkRecord all;
    EXPECT_EQ(SegmentAllocator::walk(m, 7, record_chunk, &all), 6u);
    const std::vector<std::pair<size_t, uint32_t>> expected = {
        {112, 2}, {320, 1}, {48, 2}, {1008, 1}, {32, 2}, {m->top_size(), 4}};
    EXPECT_EQ(all.chunks, expected);

    WalkRecord used;
    EXPECT_EQ(SegmentAllocator::walk(m, 2, record_chunk, &used), 3u);

    WalkRecord free_only;
    EXPECT_EQ(SegmentAllocator::walk(m, 1, record_chunk, &free_only), 2u);
    EXPECT_EQ(free_only.chunks, (std::vector<std::pair<size_t, uint32_t>>{{320, 1}, {1008, 1}}));

    // Stopping counts the chunk at which the walk stopped.
    size_t calls = 0;
    auto stop_at_second = [](void*, size_t, uint32_t, void* user) { return ++*static_cast<size_t*>(user) < 2; };
    EXPECT_EQ(SegmentAllocator::walk(m, 7, stop_at_second, &calls), 2u);
}

TEST(SegmentAllocator, ResizeShrinksInPlaceAndGrowsIntoTheTop) {
    std::vector<unsigned char> region(64 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(region.data(), region.size(), 16, false, false, nullptr, nullptr);
    char* p = static_cast<char*>(SegmentAllocator::allocate(m, 200));
    std::memset(p, 'x', 200);
    const size_t top_before = m->top_size();

    char* grown = static_cast<char*>(SegmentAllocator::resize(m, p, 4000));
    EXPECT_EQ(grown, p);
    EXPECT_EQ(SegmentAllocator::chunk_size(p), 4016u);
    EXPECT_EQ(m->top_size(), top_before - (4016 - 208));
    EXPECT_EQ(std::string(p, 200), std::string(200, 'x'));

    char* shrunk = static_cast<char*>(SegmentAllocator::resize(m, p, 100));
    EXPECT_EQ(shrunk, p);
    EXPECT_EQ(SegmentAllocator::chunk_size(p), 112u);
    EXPECT_EQ(m->top_size(), top_before + 96); // the split-off remainder joined the top
    EXPECT_EQ(std::string(p, 100), std::string(100, 'x'));

    // Blocked by a neighbour: moves, keeping the contents.
    void* neighbour = SegmentAllocator::allocate(m, 16);
    char* moved = static_cast<char*>(SegmentAllocator::resize(m, p, 1000));
    EXPECT_NE(moved, p);
    EXPECT_EQ(std::string(moved, 100), std::string(100, 'x'));
    SegmentAllocator::free(m, neighbour);

    // More than the top and no growth: null, the old chunk untouched.
    EXPECT_EQ(SegmentAllocator::resize(m, moved, 1 << 20), nullptr);
    EXPECT_EQ(SegmentAllocator::chunk_size(moved), 1008u);
    EXPECT_EQ(std::string(moved, 100), std::string(100, 'x'));
}

TEST(SegmentAllocator, AlignedAllocationsKeepTheirAlignmentAndGiveBackTheRest) {
    std::vector<unsigned char> region(256 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(region.data(), region.size(), 16, false, true, nullptr, nullptr);
    kvl::test::HeapOutputCapture capture;
    std::vector<void*> blocks;
    for (size_t alignment : {8u, 16u, 32u, 64u, 100u, 4096u}) {
        for (size_t size : {1u, 40u, 300u}) {
            void* p = SegmentAllocator::allocate_aligned(m, alignment, size);
            ASSERT_NE(p, nullptr);
            size_t effective = alignment == 100 ? 128 : alignment;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % effective, 0u) << alignment;
            EXPECT_GE(SegmentAllocator::usable_size(p), size);
            EXPECT_LE(SegmentAllocator::chunk_size(p), SegmentAllocator::request_chunk_size(size, 16) + 32);
            blocks.push_back(p);
        }
    }
    for (void* p : blocks)
        SegmentAllocator::free(m, p);
    WalkRecord walk;
    EXPECT_EQ(SegmentAllocator::walk(m, 7, record_chunk, &walk), 1u); // all merged back into the top
    EXPECT_EQ(capture.breaks(), 0u) << capture.text();
}

TEST(SegmentAllocatorDebugFill, FreedMemoryReadsFeAndLateWritesAreReported) {
    std::vector<unsigned char> region(64 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(region.data(), region.size(), 16, false, true, nullptr, nullptr);
    kvl::test::HeapOutputCapture capture;
    void* guard = SegmentAllocator::allocate(m, 8);
    unsigned char* p = static_cast<unsigned char*>(SegmentAllocator::allocate(m, 100));
    void* barrier = SegmentAllocator::allocate(m, 8);
    std::memset(p, 0x11, 100);
    SegmentAllocator::free(m, p);

    unsigned char* again = static_cast<unsigned char*>(SegmentAllocator::allocate(m, 100));
    ASSERT_EQ(again, p);
    for (size_t i = 0; i < SegmentAllocator::usable_size(again); ++i)
        ASSERT_EQ(again[i], 0xFE) << i;
    EXPECT_EQ(capture.breaks(), 0u);

    SegmentAllocator::free(m, again);
    again[50] = 0x41; // write after free
    unsigned char* late = static_cast<unsigned char*>(SegmentAllocator::allocate(m, 100));
    ASSERT_EQ(late, p);
    char expected[128];
    std::snprintf(expected, sizeof expected, "memory corruption at " KVL_HEAP_ADDRESS ", expected 0xFE, found 0x41\n",
                  kvl::heap_address(p + 50));
    EXPECT_EQ(capture.text(), expected);
    EXPECT_EQ(capture.breaks(), 1u);
    (void)guard;
    (void)barrier;
}

TEST(SegmentAllocator, MisuseBreaksAndHasNoEffect) {
    std::vector<unsigned char> region(64 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(region.data(), region.size(), 16, false, false, nullptr, nullptr);
    kvl::test::HeapOutputCapture capture;
    void* a = SegmentAllocator::allocate(m, 64);
    void* b = SegmentAllocator::allocate(m, 64);
    SegmentAllocator::free(m, a);
    const size_t top = m->top_size();
    SegmentAllocator::free(m, a); // already free
    EXPECT_EQ(capture.breaks(), 1u);
    alignas(16) unsigned char foreign[64] = {};
    SegmentAllocator::free(m, foreign + 16); // below the instance
    EXPECT_EQ(capture.breaks(), 2u);
    EXPECT_EQ(m->top_size(), top);
    SegmentAllocator::free(m, b);
    WalkRecord walk;
    EXPECT_EQ(SegmentAllocator::walk(m, 7, record_chunk, &walk), 1u);
}

TEST(SegmentAllocatorGrowth, GrowsContiguouslyAndTrimsWholeUnits) {
    SbrkRegion region(64 * MB, 64 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(region.base(), 64 * 1024, 16, false, true, SbrkRegion::grow,
                                                   &region);
    ASSERT_NE(m, nullptr);
    void* small = SegmentAllocator::allocate(m, 100);
    void* big = SegmentAllocator::allocate(m, 5 * MB);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(m->footprint(), region.used());
    EXPECT_EQ(region.used() % (64 * 1024), 0u);

    // Freeing the big block leaves a top above 2 MB: the whole 64 KB units
    // beyond the top foot go back, and one unit's worth is kept.
    SegmentAllocator::free(m, big);
    EXPECT_EQ(m->footprint(), region.used());
    EXPECT_LT(region.used(), 256u * 1024);
    EXPECT_GT(m->top_size(), 0u);
    EXPECT_LE(m->top_size(), 64u * 1024);
    EXPECT_EQ(m->footprint() % (64 * 1024), 0u);

    // No trim when the break has moved past the segment's end.
    void* big2 = SegmentAllocator::allocate(m, 3 * MB);
    ASSERT_NE(big2, nullptr);
    const size_t before = region.used();
    SbrkRegion::grow(64 * 1024, &region); // someone else takes memory after us
    SegmentAllocator::free(m, big2);
    EXPECT_EQ(region.used(), before + 64 * 1024);
    EXPECT_EQ(m->footprint(), before);
    SegmentAllocator::free(m, small);
}

TEST(SegmentAllocatorGrowth, RefusedGrowthGivesNullAndChangesNothing) {
    SbrkRegion region(4 * MB, 64 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(region.base(), 64 * 1024, 16, false, false, SbrkRegion::grow,
                                                   &region);
    EXPECT_EQ(SegmentAllocator::allocate(m, 8 * MB), nullptr);
    EXPECT_EQ(m->footprint(), 64u * 1024);
    void* p = SegmentAllocator::allocate(m, 1 * MB);
    EXPECT_NE(p, nullptr);
}

// Memory that does not continue the segment becomes a new segment; the walk
// covers both and everything merges back when freed.
TEST(SegmentAllocatorGrowth, NonContiguousMemoryBecomesASegment) {
    // A second region handed out like a program break that starts elsewhere.
    SbrkRegion far(4 * MB, 0);
    std::vector<unsigned char> first(64 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(first.data(), first.size(), 16, false, false, SbrkRegion::grow, &far);
    void* small = SegmentAllocator::allocate(m, 1000);
    void* big = SegmentAllocator::allocate(m, 200 * 1024);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(m->footprint(), 64u * 1024 + far.used());
    WalkRecord walk;
    SegmentAllocator::walk(m, 2, record_chunk, &walk);
    EXPECT_EQ(walk.chunks.size(), 3u); // both blocks and the old segment's record
    SegmentAllocator::free(m, big);
    SegmentAllocator::free(m, small);
    void* again = SegmentAllocator::allocate(m, 500 * 1024);
    EXPECT_NE(again, nullptr);
}

} // namespace
