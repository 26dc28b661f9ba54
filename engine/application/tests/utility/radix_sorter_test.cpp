#include "utility/radix_sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace {

std::vector<uint32_t> sorted_indices(RadixSorter& sorter, const std::vector<float>& keys) {
    const uint32_t* ranks = sorter.sort(keys.data(), static_cast<uint32_t>(keys.size()));
    return std::vector<uint32_t>(ranks, ranks + keys.size());
}

// The order the sorter promises, written with the standard library: by value,
// equal keys in input order, except that equal negative keys (and -0 among
// the zeros) come out reversed, and -0 before +0.
std::vector<uint32_t> expected_order(const std::vector<float>& keys) {
    std::vector<uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const float x = keys[a];
        const float y = keys[b];
        if (x != y)
            return x < y;
        const bool x_negative = std::signbit(x);
        const bool y_negative = std::signbit(y);
        if (x_negative != y_negative)
            return x_negative;
        return x_negative && a > b;
    });
    return order;
}

struct SortCase {
    const char* name;
    std::vector<float> keys;
    std::vector<uint32_t> order;
};

TEST(RadixSorter, OrdersByValue) {
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float infinity = std::numeric_limits<float>::infinity();
    const SortCase cases[] = {
        {"mixed signs", {3.0f, -1.0f, 0.0f, -5.0f, 2.0f}, {3, 1, 2, 4, 0}},
        {"equal non-negative keys keep their order", {2.0f, 1.0f, 2.0f, 1.0f}, {1, 3, 0, 2}},
        {"equal negative keys come out reversed", {-2.0f, -1.0f, -2.0f, -1.0f}, {2, 0, 3, 1}},
        {"-0 before +0", {0.0f, -0.0f, 0.0f}, {1, 0, 2}},
        {"denormals and infinities", {denormal, -denormal, infinity, -infinity, 0.0f}, {3, 1, 4, 0, 2}},
        {"keys differing only in the low byte", {1.0000001f, 1.0f, 1.0000002f, -1.0000001f, -1.0f}, {3, 4, 1, 0, 2}},
        {"one key", {7.0f}, {0}},
        {"no keys", {}, {}},
    };
    RadixSorter sorter;
    for (const SortCase& c : cases)
        EXPECT_EQ(sorted_indices(sorter, c.keys), c.order) << c.name;
}

TEST(RadixSorter, RandomKeysMatchTheStandardOrder) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> small(-20, 20);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    std::uniform_int_distribution<uint32_t> mantissa(1, 0x7FFFFF);
    std::uniform_int_distribution<int> kind(0, 3);
    RadixSorter sorter;
    // Lengths change between rounds and come back, so the index arrays are
    // both reallocated and reused.
    for (uint32_t n : {1000u, 17u, 1000u, 1000u, 4096u}) {
        std::vector<float> keys(n);
        for (float& key : keys) {
            switch (kind(random)) {
            case 0: key = static_cast<float>(small(random)) * 0.5f; break; // many repeats
            case 1: key = wide(random); break;
            case 2: key = std::bit_cast<float>(mantissa(random) | (small(random) < 0 ? 0x80000000u : 0u)); break;
            default: key = -static_cast<float>(small(random) & 3); break; // repeated negatives and zeros
            }
        }
        EXPECT_EQ(sorted_indices(sorter, keys), expected_order(keys)) << n;
    }
}

TEST(RadixSorter, SortersOnTwoThreadsDoNotShareTables) {
    // Each thread sorts its own keys many times with its own sorter; shared
    // tables would mix the two histograms.
    const auto run = [](uint32_t seed, bool& all_right) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
        RadixSorter sorter;
        all_right = true;
        for (int round = 0; round < 200; ++round) {
            std::vector<float> keys(257 + round);
            for (float& key : keys)
                key = value(random);
            all_right &= sorted_indices(sorter, keys) == expected_order(keys);
        }
    };
    bool first_right = false;
    bool second_right = false;
    std::thread first(run, 1u, std::ref(first_right));
    std::thread second(run, 2u, std::ref(second_right));
    first.join();
    second.join();
    EXPECT_TRUE(first_right);
    EXPECT_TRUE(second_right);
}

} // namespace
