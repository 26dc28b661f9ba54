#include "korvelx/utility/memory/dynamicheap.h"

#include "heap_test_output.h"
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/memory_budgets.h"
#include "korvelx/utility/memory/staticheap.h"
#include "byte_sizes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using kvl_test::MB;

// Dynamic heaps read the process-wide budgets flag: each test starts with
// budgets not loaded and leaves them so.
struct BudgetsNotLoaded : testing::Test {
    void SetUp() override { kvl::MemoryBudgets::reset_for_tests(); }
    void TearDown() override { kvl::MemoryBudgets::reset_for_tests(); }
};

using DynamicHeapTest = BudgetsNotLoaded;

TEST_F(DynamicHeapTest, ReservesWholeBlocksAndCommitsTheFirst) {
    kvl::DynamicHeap<0> heap("Dyn", MB + MB / 2, 16, nullptr);
    EXPECT_TRUE(heap.initialized());
    EXPECT_EQ(heap.reserved_size(), 2 * MB);
    EXPECT_EQ(heap.committed_blocks(), 1u);
    EXPECT_EQ(heap.size(), MB);
    EXPECT_EQ(heap.base(), heap.reserved_base());
}

// Before the budgets are loaded the whole reservation may be used; after,
// the maximum is the limit. A refused growth leaves the break where it was,
// and a later one that fits continues the committed range without a gap.
TEST_F(DynamicHeapTest, BudgetsTurnTheMaximumIntoALimit) {
    kvl::test::HeapOutputCapture output;
    kvl::DynamicHeap<0> before("Before", MB + MB / 2, 16, nullptr);
    output.clear();
    char* end = before.morecore(0);
    EXPECT_EQ(before.morecore(static_cast<ptrdiff_t>(MB / 2)), end);
    EXPECT_EQ(before.committed_blocks(), 2u);
    EXPECT_EQ(before.morecore(static_cast<ptrdiff_t>(MB)), kvl::Heap<0>::growth_failure()); // past the reservation
    EXPECT_EQ(output.text(), "[DynamicHeap] failed to allocate virtual memory\n");

    kvl::DynamicHeap<0> after("After", MB + MB / 2, 16, nullptr);
    kvl::MemoryBudgets::load();
    output.clear();
    char* start = after.morecore(0);
    EXPECT_EQ(after.morecore(static_cast<ptrdiff_t>(MB / 2)), kvl::Heap<0>::growth_failure());
    EXPECT_EQ(output.text(), "[DynamicHeap] heap After memory limit exceeded\n");
    EXPECT_EQ(after.morecore(0), start);
    EXPECT_EQ(after.committed_blocks(), 1u);
    // Giving back and growing again within the first block.
    EXPECT_EQ(after.morecore(-static_cast<ptrdiff_t>(MB / 2)), start);
    EXPECT_EQ(after.morecore(static_cast<ptrdiff_t>(MB / 4)), start - MB / 2);
    EXPECT_EQ(after.morecore(0), start - MB / 4);
}

TEST_F(DynamicHeapTest, GrowsAndShrinksItsCommittedRangeWithTheAllocator) {
    kvl::DynamicHeap<1> heap("Grow", 64 * MB, 16, nullptr);
    void* big = heap.allocate(0, nullptr, 10 * MB, 1, 0, 0, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(heap.committed_blocks(), 11u);
    EXPECT_EQ(heap.size(), heap.committed_blocks() * MB);
    std::memset(big, 1, 10 * MB);
    heap.deallocate(0, big);
    EXPECT_LE(heap.committed_blocks(), 2u); // trimmed back
    EXPECT_EQ(heap.check_corruption(0), 2u); // the reserve block and the top
    void* again = heap.allocate(0, nullptr, 3 * MB, 1, 0, 0, 0);
    EXPECT_NE(again, nullptr);
    heap.deallocate(0, again);
}

TEST_F(DynamicHeapTest, ConstructionChecks) {
    struct Case {
        const char* name;
        size_t size;
        size_t alignment;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, MB, 16, "utility/dynamicheap:49 heap_name != NULL invalid name"},
        {"x", 0, 16, "utility/dynamicheap:50 heap_size_max > 0 invalid size"},
        {"x", MB, 0, "utility/dynamicheap:51 default_alignment > 0 invalid alignment"},
        {"x", size_t(1) << 62, 16,
         "utility/dynamicheap:85 sys_addr != NULL failed to allocate virtual memory space for size: 4611686018427387904"},
    };
    for (const Case& c : cases) {
        try {
            kvl::DynamicHeap<0> heap(c.name, c.size, c.alignment, nullptr);
            ADD_FAILURE() << c.text;
        } catch (const kvl::ErrorWithCStack& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(DefaultHeapSizing, RuleWithItsVectorsAndItsLimits) {
    const size_t limit = size_t(1) << 40;
    EXPECT_EQ(kvl::DefaultHeap::size_for(1500 * MB, 300 * MB, limit), 1500 * MB);
    EXPECT_EQ(kvl::DefaultHeap::size_for(1500 * MB, 100 * MB, limit), 1244 * MB);
    EXPECT_EQ(kvl::DefaultHeap::size_for(300 * MB, 200 * MB, limit), 200 * MB);
    EXPECT_EQ(kvl::DefaultHeap::size_for(1500 * MB + 123, 300 * MB, limit), 1500 * MB); // whole MB
    // Below 256 MB the subtraction would underflow: half the largest instead.
    EXPECT_EQ(kvl::DefaultHeap::size_for(200 * MB, 10 * MB, limit), 100 * MB);
    EXPECT_EQ(kvl::DefaultHeap::size_for(MB / 2, 0, limit), MB);
    // The x86-64 address space: capped.
    EXPECT_EQ(kvl::DefaultHeap::size_for(size_t(100) << 40, size_t(20) << 40, kvl::DefaultHeap::RESERVATION_LIMIT),
              kvl::DefaultHeap::RESERVATION_LIMIT);
}

TEST(DefaultHeap, IsAReleaseDynamicHeapWithItsOwnLock) {
    kvl::DefaultHeap& heap = kvl::default_heap();
    EXPECT_STREQ(heap.name(), "DefaultHeap");
    EXPECT_EQ(heap.default_alignment(), 16u);
    EXPECT_NE(heap.lock(), nullptr);
    EXPECT_EQ(heap.reserved_size(), kvl::DefaultHeap::RESERVATION_LIMIT);
    EXPECT_EQ(&heap, &kvl::default_heap());
}

using StaticHeapTest = BudgetsNotLoaded;

TEST_F(StaticHeapTest, SizeIsRoundedDownToWholeMegabytes) {
    kvl::StaticHeap<0> heap("Static", 2 * MB + MB / 2, 16, nullptr);
    EXPECT_EQ(heap.size(), 2 * MB);
    EXPECT_EQ(heap.morecore(0), kvl::Heap<0>::growth_failure());
    void* p = heap.allocate(0, nullptr, MB, 1, 0, 0, 0);
    EXPECT_NE(p, nullptr);
    heap.deallocate(0, p);
}

TEST_F(StaticHeapTest, ConstructionChecks) {
    try {
        kvl::StaticHeap<0> heap("x", 0, 16, nullptr);
        ADD_FAILURE();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "utility/staticheap:29 heap_size > 0 invalid size");
    }
    try {
        kvl::StaticHeap<1> heap("Huge", size_t(1) << 50, 16, nullptr);
        ADD_FAILURE();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("utility/staticheap:59 heap_size <= largest_free Cannot allocate "),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(" for Huge largest block available is "), std::string::npos);
    }
}

} // namespace
