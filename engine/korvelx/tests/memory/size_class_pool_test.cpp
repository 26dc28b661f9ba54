#include "korvelx/utility/memory/size_class_pool.h"

#include "korvelx/scene/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

std::uintptr_t at(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(SizeClassPool, ObjectsOfOneSizeLieSideBySideWhateverComesBetween) {
    kvl::SizeClassPool pool;
    std::vector<void*> bodies, others;
    for (int i = 0; i < 200; ++i) {
        bodies.push_back(pool.take(1048));
        others.push_back(pool.take(i % 2 ? 40 : 912));
    }
    // 1048 bytes take places of 1056; a block holds 64 of them.
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_TRUE(pool.holds(bodies[i]));
        if (i % 64 == 0)
            EXPECT_EQ(at(bodies[i]) % 64, 0u) << i;
        else
            EXPECT_EQ(at(bodies[i]) - at(bodies[i - 1]), 1056u) << i;
    }
    for (void* p : bodies)
        pool.give(p);
    for (void* p : others)
        pool.give(p);
}

// A new object takes the lowest free place of its class: objects made in
// turn keep their order after others have gone.
TEST(SizeClassPool, ANewObjectTakesTheLowestFreePlaceOfItsClass) {
    kvl::SizeClassPool pool;
    std::vector<void*> made;
    // Two full blocks: every free place is a freed one.
    for (int i = 0; i < 128; ++i)
        made.push_back(pool.take(100));
    std::vector<void*> sorted = made;
    std::sort(sorted.begin(), sorted.end(), std::less<void*>());
    // Freed in no order, from the second block and the first.
    const size_t gone[] = {121, 7, 64, 3, 99, 65, 0};
    for (size_t g : gone)
        pool.give(sorted[g]);
    void* other = pool.take(200);
    for (size_t g : gone)
        EXPECT_NE(other, sorted[g]);
    std::vector<size_t> expected(std::begin(gone), std::end(gone));
    std::sort(expected.begin(), expected.end());
    // 97 to 112 bytes share a class.
    for (size_t e : expected)
        EXPECT_EQ(pool.take(97 + e % 16), sorted[e]) << e;
    void* fresh = pool.take(112);
    EXPECT_EQ(std::find(made.begin(), made.end(), fresh), made.end());
    void* zero = pool.take(0);
    EXPECT_TRUE(pool.holds(zero));
    for (void* p : made)
        pool.give(p);
    for (void* p : {other, fresh, zero})
        pool.give(p);
    pool.give(nullptr);
}

TEST(SizeClassPool, LargerObjectsAndForeignMemoryGoToTheHeap) {
    kvl::SizeClassPool pool;
    void* small = pool.take(kvl::SizeClassPool::LARGEST);
    void* large = pool.take(kvl::SizeClassPool::LARGEST + 1);
    EXPECT_TRUE(pool.holds(small));
    EXPECT_FALSE(pool.holds(large));
    // Just past a block's end is not the block's.
    EXPECT_FALSE(pool.holds(static_cast<char*>(small) + kvl::SizeClassPool::LARGEST * kvl::SizeClassPool::PER_BLOCK));
    pool.give(large);
    pool.give(small);
}

TEST(SizeClassPoolThreads, TakeAndGiveDistinctPlaces) {
    kvl::SizeClassPool pool;
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::vector<void*>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&pool, &kept, t] {
            for (int i = 0; i < kRounds; ++i) {
                void* p = pool.take(static_cast<size_t>(16 + 16 * (i % 3)));
                if (i % 2)
                    pool.give(p);
                else
                    kept[static_cast<size_t>(t)].push_back(p);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<void*> distinct;
    for (const auto& list : kept)
        distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kRounds / 2));
    for (void* p : distinct)
        pool.give(p);
}

#if KVL_REPLACE_GLOBAL_NEW
// A family's objects go back to its pool from whichever base they are
// deleted through, with the size of what they were.
struct PooledBase : kvl::PooledAllocation<PooledBase> {
    virtual ~PooledBase() = default;
    char bytes[100] = {};
};
struct PooledDerived : PooledBase {
    char more[300] = {};
};

struct alignas(64) PooledOverAligned : PooledBase {
    char line[64] = {};
};

TEST(SizeClassPool, AnOverAlignedMemberOfAFamilyTakesItsAlignmentFromTheHeap) {
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<PooledBase> object = std::make_unique<PooledOverAligned>();
        EXPECT_EQ(at(object.get()) % 64, 0u);
        EXPECT_FALSE(PooledBase::size_class_pool().holds(object.get()));
    }
}

TEST(SizeClassPool, AFamilysObjectsGoBackToItsPoolFromTheirBase) {
    std::unique_ptr<PooledBase> first = std::make_unique<PooledDerived>();
    std::unique_ptr<PooledBase> second = std::make_unique<PooledDerived>();
    std::unique_ptr<PooledBase> base = std::make_unique<PooledBase>();
    kvl::SizeClassPool& pool = PooledBase::size_class_pool();
    EXPECT_TRUE(pool.holds(first.get()) && pool.holds(second.get()) && pool.holds(base.get()));
    const void* place = first.get();
    first.reset();
    second.reset();
    auto next = std::make_unique<PooledDerived>();
    EXPECT_EQ(static_cast<const void*>(next.get()), place);
}

TEST(SizeClassPool, SceneObjectsComeFromTheirPool) {
    auto model = std::make_unique<kvl::Model>();
    EXPECT_TRUE(kvl::Animatable::size_class_pool().holds(model.get()));
}
#endif

} // namespace
