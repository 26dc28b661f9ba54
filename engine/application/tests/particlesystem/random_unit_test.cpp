// The particle system's one random source: its sequence from start-up, the
// conversion of a state to a unit float, and draws from many threads at once.
#include "particlesystem/random_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace effects_tng {
namespace {

// The generator by hand, and its inverse: 1664525 is odd, so it has an inverse
// modulo 2^32, found by Newton's iteration (each step doubles the good bits).
uint32_t lcg_forward(uint32_t x) {
    return x * 1664525u + 1013904223u;
}
uint32_t lcg_backward(uint32_t x) {
    uint32_t inverse = 1664525u;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - 1664525u * inverse;
    return (x - 1013904223u) * inverse;
}

// x × 2^-32 rounded to the nearest float, exact in double before rounding.
float unit_by_hand(uint32_t x) {
    const float nearest = static_cast<float>(std::ldexp(static_cast<double>(x), -32));
    return nearest < 1.0f ? nearest : 0x1.fffffep-1f;
}

// The floats' bit patterns in order, by two counting passes of 16 bits: equal
// lists mean equal multisets. This unoptimised test code took most of its time in
// std::sort over the 8 x 10^6 draws (9 s of 13, more under the sanitizers).
std::vector<uint32_t> sorted_bits(const std::vector<float>& values) {
    const size_t n = values.size();
    std::vector<uint32_t> keys(n), spare(n);
    std::memcpy(keys.data(), values.data(), n * sizeof(float));
    for (int shift = 0; shift < 32; shift += 16) {
        std::vector<size_t> start(65537, 0);
        const uint32_t* in = keys.data();
        size_t* at = start.data();
        for (size_t i = 0; i < n; ++i)
            ++at[((in[i] >> shift) & 0xFFFFu) + 1];
        for (size_t d = 1; d < 65537; ++d)
            at[d] += at[d - 1];
        uint32_t* out = spare.data();
        for (size_t i = 0; i < n; ++i)
            out[at[(in[i] >> shift) & 0xFFFFu]++] = in[i];
        keys.swap(spare);
    }
    return keys;
}

TEST(ParticleRandom, AFreshProcessDrawsTheSequenceFromZero) {
    // Only a process of its own has drawn nothing yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const float first = random_unit();   // state 1013904223
            const uint32_t second = random_next(); // 1013904223 × 1664525 + 1013904223 mod 2^32
            const bool ok = first == 1013904223.0f / 4294967296.0f && second == 1196435762u;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ParticleRandom, StatesTurnIntoUnitFloatsBelowOne) {
    struct Row {
        uint32_t state;
        float unit;
    };
    const Row rows[] = {
        {0u, 0.0f},
        {1u, 0x1p-32f},
        {0x80000000u, 0.5f},
        {0xC0000000u, 0.75f},
        {1013904223u, 0.23606797284446657f},
        // Nearest floats of 1 - 2^-32 and 1 - 2^-25 are 1: the largest float below 1 instead.
        {0xFFFFFFFFu, 0x1.fffffep-1f},
        {0xFFFFFF80u, 0x1.fffffep-1f},
        // 1 - 2^-24 is a float itself.
        {0xFFFFFF00u, 0x1.fffffep-1f},
        {0xFFFFFE00u, 0x1.fffffcp-1f},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(unit_from_state(row.state), row.unit) << row.state;
        EXPECT_LT(unit_from_state(row.state), 1.0f);
    }
    EXPECT_EQ(unit_by_hand(12345u), unit_from_state(12345u));
}

TEST(ParticleRandom, ConsecutiveDrawsFollowTheGenerator) {
    const uint32_t first = random_next();
    uint32_t expected = first;
    for (int i = 0; i < 1000; ++i) {
        expected = lcg_forward(expected);
        ASSERT_EQ(random_unit(), unit_by_hand(expected)) << i;
    }
    EXPECT_EQ(random_next(), lcg_forward(expected));
}

// Eight threads draw 10^6 times each: together they take exactly the 8 × 10^6
// states before the one drawn afterwards, each once.
TEST(ParticleRandomThreads, EightThreadsTakeEachStateOnce) {
    constexpr int threads = 8;
    constexpr int draws = 1000000;
    std::vector<std::vector<float>> drawn(threads, std::vector<float>(draws));
    {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&drawn, t] {
                for (float& u : drawn[t])
                    u = random_unit();
            });
        for (std::thread& worker : workers)
            worker.join();
    }
    std::vector<float> all;
    all.reserve(size_t(threads) * draws);
    for (const auto& part : drawn)
        all.insert(all.end(), part.begin(), part.end());

    std::vector<float> expected(all.size());
    uint32_t state = random_next();
    for (size_t k = expected.size(); k-- > 0;) {
        state = lcg_backward(state);
        expected[k] = unit_by_hand(state);
    }
    // A state taken twice (a lost exchange) leaves another state out: the multisets differ.
    EXPECT_TRUE(sorted_bits(all) == sorted_bits(expected));
}

} // namespace
} // namespace effects_tng
