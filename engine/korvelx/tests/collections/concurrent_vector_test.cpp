#include "korvelx/collections/concurrent_vector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using IntVector = kvl::ConcurrentVector<uint32_t>;

void push_numbers(IntVector& vector, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        vector.push_back(i);
}

TEST(ConcurrentVector, ElementsKeepTheirPlacesAcrossSegments) {
    IntVector vector;
    push_numbers(vector, 1000);
    ASSERT_EQ(vector.size(), 1000u);
    const uint32_t* first = &vector[0];
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(vector[i], i);
    EXPECT_EQ(&vector[0], first);
    vector.clear();
    EXPECT_EQ(vector.size(), 0u);
    EXPECT_EQ(vector.segment_table(), vector.inline_table());
    push_numbers(vector, 3);
    EXPECT_EQ(vector[2], 2u);
}

TEST(ConcurrentVector, GrowthCopiesTheInlineSegmentsAndLeavesTheRestNull) {
    IntVector vector;
    push_numbers(vector, 16);
    ASSERT_EQ(vector.segment_table(), vector.inline_table());
    IntVector::grow_segment_table(vector);
    const IntVector::Segment* table = vector.segment_table();
    ASSERT_NE(table, vector.inline_table());
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(table[k].array.load(), vector.inline_table()[k].array.load()) << k;
    for (uint32_t k = 4; k < IntVector::LONG_SEGMENTS; ++k)
        EXPECT_EQ(table[k].array.load(), nullptr) << k;
    // A second growth finds the long table installed and keeps it.
    IntVector::grow_segment_table(vector);
    EXPECT_EQ(vector.segment_table(), table);
}

TEST(ConcurrentVector, CountsAllocatedSegmentsUpToTheFirstMissing) {
    struct Case {
        uint32_t elements;
        uint32_t segments;
    };
    for (const Case& c : {Case{0, 0}, Case{4, 2}, Case{16, 4}, Case{64, 6}}) {
        IntVector vector;
        push_numbers(vector, c.elements);
        EXPECT_EQ(IntVector::allocated_segment_count(vector), c.segments) << c.elements;
    }
}

TEST(ConcurrentVectorThreads, TwoThreadsGrowingAtOnceInstallOneTable) {
    for (int round = 0; round < 50; ++round) {
        IntVector vector;
        push_numbers(vector, 16);
        std::atomic<int> ready{0};
        const IntVector::Segment* seen[2] = {};
        auto grow = [&](int i) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            IntVector::grow_segment_table(vector);
            seen[i] = vector.segment_table();
        };
        std::thread a(grow, 0), b(grow, 1);
        a.join();
        b.join();
        ASSERT_NE(seen[0], vector.inline_table());
        ASSERT_EQ(seen[0], seen[1]);
        // Both go on with the installed table.
        vector.push_back(16);
        EXPECT_EQ(vector[16], 16u);
        EXPECT_EQ(vector.segment_table()[0].array.load(), vector.inline_table()[0].array.load());
    }
}

TEST(ConcurrentVectorThreads, EightThreadsPushingKeepEveryElementOnce) {
    constexpr uint32_t THREADS = 8;
    constexpr uint32_t PER_THREAD = 100000;
    IntVector vector;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < THREADS; ++t)
        threads.emplace_back([&vector, t] {
            for (uint32_t i = 0; i < PER_THREAD; ++i)
                vector.push_back(t * PER_THREAD + i);
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(vector.size(), THREADS * PER_THREAD);
    std::vector<uint8_t> seen(THREADS * PER_THREAD, 0);
    for (uint32_t i = 0; i < vector.size(); ++i) {
        const uint32_t value = vector[i];
        ASSERT_LT(value, seen.size());
        ASSERT_EQ(seen[value]++, 0) << value;
    }
}

TEST(ConcurrentVector, DestroysEveryElementOnClear) {
    static int alive = 0;
    struct Counted {
        Counted() { ++alive; }
        Counted(const Counted&) { ++alive; }
        ~Counted() { --alive; }
    };
    {
        kvl::ConcurrentVector<Counted> vector;
        for (int i = 0; i < 37; ++i)
            vector.push_back(Counted());
        EXPECT_EQ(alive, 37);
        vector.clear();
        EXPECT_EQ(alive, 0);
        vector.push_back(Counted());
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
