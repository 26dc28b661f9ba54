#include "korvelx/drawing/line_object_pair.h"

#include <gtest/gtest.h>

namespace {

struct PairCase {
    float first, second;
    uint32_t current;
};

// The switch needs the elapsed time strictly above the period.
TEST(LineObjectPair, SwitchesOnlyOnceThePeriodIsExceeded) {
    for (const PairCase& c : {PairCase{0.6f, 0.5f, 1}, PairCase{0.5f, 0.5f, 0}}) {
        kvl::LineObjectPair pair(1.0f);
        pair.update(c.first);
        pair.update(c.second);
        EXPECT_EQ(pair.current_index(), c.current) << c.first << " + " << c.second;
        EXPECT_FLOAT_EQ(pair.elapsed(), c.current ? 0.0f : c.first + c.second);
    }
}

TEST(LineObjectPair, TheNewCurrentObjectStartsEmptyAndTheOldKeepsItsLines) {
    kvl::LineObjectPair pair(1.0f);
    pair.object(1).add_line({0, 0, 0}, {1, 0, 0}, 1);
    pair.current().add_line({0, 0, 0}, {0, 1, 0}, 2);
    pair.update(1.5f);
    ASSERT_EQ(pair.current_index(), 1u);
    EXPECT_TRUE(pair.current().drawn_vertices().empty());
    EXPECT_EQ(pair.object(0).drawn_vertices().size(), 2u);
}

} // namespace
