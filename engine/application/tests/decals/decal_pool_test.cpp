// The decal pool with owners that give each id back as a producer does.
#include "decals/decal_pool.h"

#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace decal_pool_test {

struct Owner : DecalPoolOwner {
    DecalPool* pool = nullptr;
    std::vector<uint32_t> removed;
    int pending_fades = 0;

    void remove_by_id(uint32_t id) override {
        removed.push_back(id);
        pool->remove(id);
    }
    void add_pending_fade() override { ++pending_fades; }
};

TEST(DecalPoolTest, RingGrowsFromSixteenKeepingEveryLiveId) {
    DecalPool pool(1 << 30, 1 << 30);
    Owner a, b;
    EXPECT_EQ(pool.capacity(), 0u);
    std::vector<uint32_t> ids;
    for (int k = 0; k < 16; ++k)
        ids.push_back(pool.add(k % 2 ? &a : &b, 10 + k, 1));
    EXPECT_EQ(pool.capacity(), 16u);
    // Moves the live range off slot 0 so that growing re-places ids.
    pool.remove(0);
    pool.remove(1);
    ids.push_back(pool.add(&b, 100, 1));
    ids.push_back(pool.add(&a, 101, 1));
    EXPECT_EQ(pool.capacity(), 16u);
    ids.push_back(pool.add(&b, 102, 1));
    EXPECT_EQ(pool.capacity(), 32u);
    EXPECT_EQ(ids.back(), 18u);
    for (size_t k = 2; k < ids.size(); ++k) {
        EXPECT_TRUE(pool.has(ids[k])) << ids[k];
        EXPECT_EQ(pool.owner(ids[k]), ids[k] % 2 ? &a : &b) << ids[k];
    }
    int32_t hard = 0;
    for (int k = 2; k < 16; ++k)
        hard += 10 + k;
    EXPECT_EQ(pool.hard_memory(), hard + 100 + 101 + 102);
    EXPECT_EQ(pool.soft_memory(), 17);
}

TEST(DecalPoolTest, RemovingInsideMarksAndTheEndsTrim) {
    DecalPool pool(1000, 1000);
    Owner o;
    for (int k = 0; k < 5; ++k)
        pool.add(&o, 1, 1);
    pool.remove(2);
    pool.remove(1);
    EXPECT_EQ(pool.first_id(), 0u);
    EXPECT_EQ(pool.count(), 5u);
    pool.remove(0);
    EXPECT_EQ(pool.first_id(), 3u) << "past the marked slots";
    EXPECT_EQ(pool.count(), 2u);
}

TEST(DecalPoolTest, RemovingTheNewestLetsItsIdBeTakenAgain) {
    DecalPool pool(1000, 1000);
    Owner o;
    for (int k = 0; k < 3; ++k)
        pool.add(&o, 1, 1);
    pool.remove(1);
    pool.remove(2);
    EXPECT_EQ(pool.count(), 1u);
    EXPECT_EQ(pool.add(&o, 1, 1), 1u);
}

TEST(DecalPoolTest, HardLimitRemovesTheOldestSkippingMarkedOnes) {
    DecalPool pool(25, 1000);
    Owner a, b;
    a.pool = b.pool = &pool;
    for (int k = 0; k < 6; ++k)
        pool.add(k % 2 ? &a : &b, 10, 0);
    pool.remove(1);  // marked inside; 50 bytes remain in ids 0, 2, 3, 4, 5
    pool.update();
    EXPECT_EQ(b.removed, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(a.removed, (std::vector<uint32_t>{3}));
    EXPECT_EQ(pool.hard_memory(), 20);
    EXPECT_EQ(pool.first_id(), 4u);
}

TEST(DecalPoolTest, SoftLimitAsksTheOldestToFadeOnceEach) {
    DecalPool pool(1000, 25);
    Owner a, b;
    a.pool = b.pool = &pool;
    for (int k = 0; k < 5; ++k)
        pool.add(k < 2 ? &a : &b, 10, 10);
    pool.update();
    // 50 soft bytes: three of the oldest are asked, leaving 20.
    EXPECT_EQ(a.pending_fades, 2);
    EXPECT_EQ(b.pending_fades, 1);
    EXPECT_EQ(pool.soft_memory(), 20);
    EXPECT_EQ(pool.hard_memory(), 50) << "hard amounts stay until the decals go";
    pool.update();
    EXPECT_EQ(a.pending_fades + b.pending_fades, 3) << "nobody asked twice";
    // One more decal: the next oldest not yet asked is id 3.
    pool.add(&a, 10, 10);
    pool.update();
    EXPECT_EQ(b.pending_fades, 2);
    EXPECT_EQ(a.pending_fades, 2);
    EXPECT_EQ(pool.soft_memory(), 20);
}

TEST(DecalPoolTest, LimitZeroRemovesEverything) {
    DecalPool pool(0, 0);
    Owner o;
    o.pool = &pool;
    for (int k = 0; k < 20; ++k)
        pool.add(&o, 540, 540);
    pool.update();
    EXPECT_EQ(o.removed.size(), 20u);
    EXPECT_EQ(pool.count(), 0u);
    EXPECT_EQ(pool.hard_memory(), 0);
    EXPECT_EQ(pool.soft_memory(), 0);
}

TEST(DecalPoolTest, NegativeLimitsCountAsZero) {
    DecalPool pool(-100, -100);
    EXPECT_EQ(pool.hard_limit(), 0);
    EXPECT_EQ(pool.soft_limit(), 0);
}

TEST(DecalPoolTest, UnknownRemovalIsAnInternalConsistencyError) {
    DecalPool pool(1000, 1000);
    Owner o;
    pool.add(&o, 1, 1);
    pool.add(&o, 1, 1);
    pool.remove(0);
    for (uint32_t id : {0u, 2u, 77u}) {
        try {
            pool.remove(id);
            ADD_FAILURE() << id;
        } catch (const kvl::ErrorWithCStack& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("internal consistency"), std::string::npos) << text;
            EXPECT_NE(text.find("_decals.has(id)"), std::string::npos) << text;
        }
    }
    DecalPool negative(1000, 1000);
    // Amounts that do not add up: the second removal would leave -5 bytes.
    negative.add(&o, -5, 0);
    negative.add(&o, 5, 0);
    try {
        negative.remove(1);
        ADD_FAILURE();
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("_hard_memory >= 0"), std::string::npos);
    }
}

} // namespace decal_pool_test
