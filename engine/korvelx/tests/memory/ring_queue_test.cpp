#include "korvelx/utility/memory/ring_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// Distinct pointers to queue: element k of a static pool.
int* item(int k) {
    static int pool[4096];
    return &pool[k];
}

std::vector<int*> contents(const kvl::RingQueue<int>& q) {
    std::vector<int*> out;
    for (uint32_t i = 0; i < q.count(); ++i)
        out.push_back(q[i]);
    return out;
}

std::vector<int*> items(std::initializer_list<int> ks) {
    std::vector<int*> out;
    for (int k : ks)
        out.push_back(item(k));
    return out;
}

TEST(RingQueue, EmptyQueueHasNoSlots) {
    kvl::RingQueue<int> q;
    EXPECT_EQ(q.capacity(), 0u);
    EXPECT_EQ(q.start(), 0);
    EXPECT_EQ(q.count(), 0u);
    EXPECT_EQ(q.find(item(0)), 0u);
}

TEST(RingQueue, GrowsTo16ThenDoublesKeepingOrderAcrossTheWrap) {
    kvl::RingQueue<int> q;
    q.push_back(item(0));
    EXPECT_EQ(q.capacity(), 16u);
    for (int k = 1; k < 16; ++k)
        q.push_back(item(k));
    // Move start so the full ring wraps past the end of the array.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(q.pop_front(), item(k));
    for (int k = 16; k < 21; ++k)
        q.push_back(item(k));
    ASSERT_EQ(q.count(), 16u);
    EXPECT_EQ(q.capacity(), 16u);
    EXPECT_EQ(q.start(), 5);

    q.push_back(item(21)); // the seventeenth element
    EXPECT_EQ(q.capacity(), 32u);
    EXPECT_EQ(q.start(), 5);
    std::vector<int*> expected;
    for (int k = 5; k < 22; ++k)
        expected.push_back(item(k));
    EXPECT_EQ(contents(q), expected);
}

TEST(RingQueue, RequestedGrowthKeepsOrderOfAPartlyWrappedRing) {
    // Start 14 of 16 with 6 elements: four of them have wrapped to slots 0..3.
    for (uint32_t requested : {0u, 17u, 18u, 20u, 64u}) {
        kvl::RingQueue<int> q;
        for (int k = 0; k < 14; ++k)
            q.push_back(item(k));
        for (int k = 0; k < 14; ++k)
            q.pop_front();
        for (int k = 0; k < 6; ++k)
            q.push_back(item(100 + k));
        ASSERT_EQ(q.start(), 14);
        q.grow(requested);
        EXPECT_EQ(q.start(), 14) << requested;
        EXPECT_EQ(contents(q), items({100, 101, 102, 103, 104, 105})) << "requested " << requested;
    }
}

TEST(RingQueue, EraseMovesTheShorterSide) {
    struct Case {
        uint32_t position;
        std::vector<int*> left;
        bool front_moved; // start advanced
    };
    const Case cases[] = {
        {0, items({2, 3, 4}), true},
        {1, items({1, 3, 4}), true},
        {2, items({1, 2, 4}), false},
        {3, items({1, 2, 3}), false},
    };
    // Also from a start near the array's end, so moves cross the wrap.
    for (int prefill : {0, 14}) {
        for (const Case& c : cases) {
            kvl::RingQueue<int> q;
            for (int k = 0; k < prefill; ++k)
                q.push_back(item(0));
            for (int k = 0; k < prefill; ++k)
                q.pop_front();
            for (int k = 1; k <= 4; ++k)
                q.push_back(item(k));
            const int32_t start = q.start();
            q.erase(c.position);
            EXPECT_EQ(contents(q), c.left) << "position " << c.position << " prefill " << prefill;
            EXPECT_EQ(q.start(), c.front_moved ? (start + 1) % 16 : start) << "position " << c.position;
        }
    }
}

TEST(RingQueue, InsertAtFrontOfFullQueueGrowsThenMovesStartBack) {
    kvl::RingQueue<int> q;
    for (int k = 0; k < 16; ++k)
        q.push_back(item(k));
    q.insert(0, item(99));
    EXPECT_EQ(q.capacity(), 32u);
    EXPECT_EQ(q.start(), 31);
    ASSERT_EQ(q.count(), 17u);
    EXPECT_EQ(q[0], item(99));
    EXPECT_EQ(q[1], item(0));
    EXPECT_EQ(q[16], item(15));
}

TEST(RingQueue, InsertPlacesBeforeTheGivenPosition) {
    for (uint32_t position = 0; position <= 4; ++position) {
        kvl::RingQueue<int> q;
        for (int k = 1; k <= 4; ++k)
            q.push_back(item(k));
        q.insert(position, item(9));
        std::vector<int*> expected = items({1, 2, 3, 4});
        expected.insert(expected.begin() + position, item(9));
        EXPECT_EQ(contents(q), expected) << "position " << position;
    }
}

TEST(RingQueue, FindReturnsFirstMatchOrCount) {
    kvl::RingQueue<int> q;
    for (int k : {5, 6, 5})
        q.push_back(item(k));
    EXPECT_EQ(q.find(item(5)), 0u);
    EXPECT_EQ(q.find(item(6)), 1u);
    EXPECT_EQ(q.find(item(7)), 3u);
}

TEST(RingQueue, CopiesAreIndependent) {
    kvl::RingQueue<int> a;
    a.push_back(item(1));
    kvl::RingQueue<int> b = a;
    b.push_back(item(2));
    EXPECT_EQ(contents(a), items({1}));
    EXPECT_EQ(contents(b), items({1, 2}));
}

// Every operation against a standard deque, through many growths and wraps.
TEST(RingQueue, MatchesADequeUnderRandomOperations) {
    std::mt19937 random(1234);
    kvl::RingQueue<int> q;
    std::deque<int*> model;
    uint32_t largest = 0;
    for (int step = 0; step < 200000; ++step) {
        // Alternate growing and shrinking phases so the ring grows, wraps and drains.
        const bool growing = (step / 5000) % 2 == 0;
        const uint32_t roll = random() % 100;
        const uint32_t n = static_cast<uint32_t>(model.size());
        int* p = item(static_cast<int>(random() % 4096));
        if (roll < 10) {
            const auto it = std::find(model.begin(), model.end(), p);
            ASSERT_EQ(q.find(p), static_cast<uint32_t>(it - model.begin()));
        } else if (n == 0 || roll < (growing ? 70u : 40u)) {
            if (roll % 2 == 0) {
                q.push_back(p);
                model.push_back(p);
            } else {
                const uint32_t i = random() % (n + 1);
                q.insert(i, p);
                model.insert(model.begin() + i, p);
            }
        } else if (roll % 2 == 0) {
            ASSERT_EQ(q.pop_front(), model.front());
            model.pop_front();
        } else {
            const uint32_t i = random() % n;
            q.erase(i);
            model.erase(model.begin() + i);
        }
        ASSERT_EQ(q.count(), model.size());
        ASSERT_LE(q.count(), q.capacity());
        largest = std::max(largest, q.count());
        if (step % 97 == 0) {
            ASSERT_EQ(contents(q), std::vector<int*>(model.begin(), model.end())) << "step " << step;
        }
    }
    EXPECT_EQ(contents(q), std::vector<int*>(model.begin(), model.end()));
    EXPECT_GT(largest, 1000u); // the phases did drive several growths
}

TEST(IndexOfPointer, FirstMatchOrMinusOne) {
    const int* array[] = {item(1), item(2), item(1)};
    EXPECT_EQ(kvl::index_of_pointer<const int*>(item(1), array, 3), 0);
    EXPECT_EQ(kvl::index_of_pointer<const int*>(item(2), array, 3), 1);
    EXPECT_EQ(kvl::index_of_pointer<const int*>(item(3), array, 3), -1);
    EXPECT_EQ(kvl::index_of_pointer<const int*>(item(1), array, 0), -1);
}

} // namespace
