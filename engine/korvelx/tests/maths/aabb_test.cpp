#include "korvelx/utility/maths/aabb.h"

#include <gtest/gtest.h>

namespace {

using kvl::AABB;
using kvl::Vector3;

TEST(AABBMerged, TakesTheSmallestMinimaAndTheLargestMaxima) {
    const struct {
        AABB a, b, expected;
    } cases[] = {
        // A box with itself is that box.
        {{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}},
        // Apart, with each side winning some axes.
        {{{0, 0, 0}, {1, 1, 1}}, {{2, -1, 0}, {3, 0, 5}}, {{0, -1, 0}, {3, 1, 5}}},
        // One inside the other.
        {{{-5, -5, -5}, {5, 5, 5}}, {{-1, 2, 0}, {1, 3, 4}}, {{-5, -5, -5}, {5, 5, 5}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.merged(c.b), c.expected);
        EXPECT_EQ(c.b.merged(c.a), c.expected);
    }
}

} // namespace
