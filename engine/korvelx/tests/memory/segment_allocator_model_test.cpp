// A randomized model test: a million allocate / resize / free operations on
// debug-fill instances, checked against a shadow map of the live blocks.
#include "korvelx/utility/memory/segment_allocator.h"

#include "heap_test_output.h"
#include "sbrk_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <random>

namespace {

using kvl::SegmentAllocator;
using kvl::test::SbrkRegion;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t TOTAL_OPERATIONS = 150000;
#else
constexpr size_t TOTAL_OPERATIONS = 1000000;
#endif

struct Block {
    size_t size;
    size_t alignment;
    unsigned char pattern;
};

bool all_bytes(const unsigned char* p, size_t n, unsigned char value) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != value)
            return false;
    return true;
}

struct WalkTotals {
    size_t used_count = 0;
    size_t used_bytes = 0;
    size_t free_bytes = 0;
    size_t top_bytes = 0;
    size_t bad_fill = 0;
};

bool total_chunk(void* pointer, size_t size, uint32_t kind, void* user_data) {
    auto* totals = static_cast<WalkTotals*>(user_data);
    auto* bytes = static_cast<unsigned char*>(pointer);
    if (kind == SegmentAllocator::WALK_USED) {
        ++totals->used_count;
        totals->used_bytes += size;
    } else if (kind == SegmentAllocator::WALK_FREE) {
        totals->free_bytes += size;
        // Past the link words up to the chunk's end, free memory reads 0xFE.
        size_t links = size < 256 ? 16 : 48;
        if (!all_bytes(bytes + links, size - 16 - links, 0xFE))
            ++totals->bad_fill;
    } else {
        totals->top_bytes += size;
        if (!all_bytes(bytes + 16, size - 16, 0xFE))
            ++totals->bad_fill;
    }
    return true;
}

class SegmentAllocatorModel : public testing::TestWithParam<size_t> {};

TEST_P(SegmentAllocatorModel, MatchesShadowMap) {
    const size_t instance_alignment = GetParam();
    const size_t operations = TOTAL_OPERATIONS / 3 + 1;
    SbrkRegion region(256u << 20, 64 * 1024);
    SegmentAllocator* m = SegmentAllocator::create(region.base(), 64 * 1024, instance_alignment, false, true,
                                                   SbrkRegion::grow, &region);
    ASSERT_NE(m, nullptr);
    kvl::test::HeapOutputCapture capture;
    std::mt19937 random(static_cast<uint32_t>(instance_alignment * 7919));
    std::vector<std::pair<unsigned char*, Block>> live;
    size_t live_chunk_bytes = 0;
    const size_t request_alignments[] = {8, 16, 64};
    const size_t state_offset = instance_alignment == 64 ? 48 : 0;

    auto pick_size = [&]() -> size_t {
        uint32_t r = random() % 1000;
        if (r < 700)
            return 1 + random() % 256;
        if (r < 990)
            return 1 + random() % 8192;
        return 1 + random() % (256 * 1024);
    };
    auto check_contents = [&](unsigned char* p, const Block& b) {
        ASSERT_TRUE(all_bytes(p, b.size, b.pattern)) << "block " << static_cast<void*>(p) << " size " << b.size;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % b.alignment, 0u);
        ASSERT_GE(SegmentAllocator::usable_size(p), b.size);
    };

    for (size_t op = 0; op < operations; ++op) {
        uint32_t choice = random() % 100;
        if (live.empty() || (choice < 45 && live.size() < 4000)) {
            size_t alignment = request_alignments[random() % 3];
            size_t size = pick_size();
            auto* p = static_cast<unsigned char*>(SegmentAllocator::allocate_aligned(m, alignment, size));
            ASSERT_NE(p, nullptr);
            Block b{size, std::max(alignment, instance_alignment), static_cast<unsigned char>(random() % 0xF0)};
            std::memset(p, b.pattern, size);
            live_chunk_bytes += SegmentAllocator::chunk_size(p);
            live.emplace_back(p, b);
        } else {
            size_t index = random() % live.size();
            unsigned char* p = live[index].first;
            Block b = live[index].second;
            check_contents(p, b);
            if (HasFatalFailure())
                return;
            live_chunk_bytes -= SegmentAllocator::chunk_size(p);
            live[index] = live.back();
            live.pop_back();
            if (choice < 70) {
                size_t size = pick_size();
                auto* q = static_cast<unsigned char*>(SegmentAllocator::resize(m, p, size));
                ASSERT_NE(q, nullptr);
                Block nb{size, instance_alignment, b.pattern};
                ASSERT_TRUE(all_bytes(q, std::min(size, b.size), b.pattern)) << "resize lost contents";
                ASSERT_EQ(reinterpret_cast<uintptr_t>(q) % instance_alignment, 0u);
                std::memset(q, nb.pattern, size);
                live_chunk_bytes += SegmentAllocator::chunk_size(q);
                live.emplace_back(q, nb);
            } else {
                SegmentAllocator::free(m, p);
            }
        }
        if (op % 25000 == 0 || op + 1 == operations) {
            WalkTotals totals;
            SegmentAllocator::walk(m, 7, total_chunk, &totals);
            ASSERT_EQ(totals.used_count, live.size());
            ASSERT_EQ(totals.used_bytes, live_chunk_bytes);
            ASSERT_EQ(totals.bad_fill, 0u);
            ASSERT_EQ(m->footprint(), region.used());
            ASSERT_EQ(state_offset + SegmentAllocator::state_size_for(instance_alignment) + totals.used_bytes +
                          totals.free_bytes + totals.top_bytes + SegmentAllocator::top_foot_size_for(instance_alignment),
                      m->footprint());
        }
    }
    for (auto& [p, b] : live) {
        check_contents(p, b);
        SegmentAllocator::free(m, p);
    }
    WalkTotals totals;
    EXPECT_EQ(SegmentAllocator::walk(m, 7, total_chunk, &totals), 1u);
    EXPECT_EQ(capture.breaks(), 0u) << capture.text().substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(InstanceAlignments, SegmentAllocatorModel, testing::Values(8, 16, 64));

} // namespace
