#include "korvelx/utility/maths/shared_random.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(SharedRandom, NextStateStepsTheGeneratorOnce) {
    kvl::set_random_state(0);
    // 0 * 1664525 + 1013904223, then that times 1664525 plus the same, modulo 2^32.
    EXPECT_EQ(kvl::next_random_state(), 1013904223u);
    EXPECT_EQ(kvl::random_state(), 1013904223u);
    EXPECT_EQ(kvl::next_random_state(), 1196435762u);
    EXPECT_EQ(kvl::random_state(), 1196435762u);
}

TEST(SharedRandom, NextStateAndFloatDrawShareOneSequence) {
    kvl::set_random_state(12345);
    const uint32_t first = kvl::next_random_state();
    const float second = kvl::random_float();
    kvl::set_random_state(12345);
    EXPECT_EQ(kvl::random_float(), static_cast<float>(first) * (1.0f / 4294967296.0f));
    EXPECT_EQ(kvl::random_float(), second);
}

TEST(SharedRandom, IndexFromTheLargestStateStaysBelowTheCount) {
    // The state whose successor is 2^32 - 1: the float draw rounds to 1.0 there.
    const uint32_t before_largest = (0xFFFFFFFFu - 1013904223u) * 4276115653u; // 1664525^-1 mod 2^32
    kvl::set_random_state(before_largest);
    const uint32_t state = kvl::next_random_state();
    EXPECT_EQ(state, 0xFFFFFFFFu);
    EXPECT_EQ((uint64_t(state) * 3) >> 32, 2u);
    EXPECT_EQ(static_cast<float>(state) * (1.0f / 4294967296.0f) * 3.0f, 3.0f) << "why the float draw is not used";
}

} // namespace
