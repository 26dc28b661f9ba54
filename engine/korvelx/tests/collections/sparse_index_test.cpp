// Entries of a sparse index are absent until set and after they are cleared.
#include "korvelx/collections/sparse_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(SparseIndex, EntriesAreAbsentUntilSetAndAfterClearing) {
    kvl::SparseIndex<int32_t> index;
    for (size_t i : {0u, 8u, 1000u}) {
        EXPECT_FALSE(index.valid(i)) << i;
        EXPECT_EQ(index.find(i), nullptr) << i;
        EXPECT_EQ(index.value_or(i, -7), -7) << i;
    }

    index.set(9, 0); // a zero value is still a value
    index.set(8, 42);
    EXPECT_TRUE(index.valid(9));
    ASSERT_NE(index.find(9), nullptr);
    EXPECT_EQ(*index.find(9), 0);
    EXPECT_EQ(index.value_or(8, -7), 42);
    // Entries below the highest one set stay absent.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_FALSE(index.valid(i)) << i;
    EXPECT_FALSE(index.valid(10));

    index.set(8, 43);
    EXPECT_EQ(index.value_or(8, -7), 43);
    index.clear(8);
    EXPECT_FALSE(index.valid(8));
    EXPECT_EQ(index.value_or(8, -7), -7);
    EXPECT_TRUE(index.valid(9));
    // Clearing beyond the end changes nothing.
    index.clear(500);
    EXPECT_FALSE(index.valid(500));

    // A cleared entry set again holds the new value, not a trace of the old.
    kvl::SparseIndex<std::string> texts;
    texts.set(3, "old");
    texts.clear(3);
    EXPECT_EQ(texts.value_or(3, "none"), "none");
    texts.set(3, "new");
    EXPECT_EQ(texts.value_or(3, "none"), "new");
}

} // namespace
