#include "korvelx/utility/memory/size_class_pool.h"

#include "korvelx/scene/model.h"

#include <gtest/gtest.h>

#include <cstdint>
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

TEST(SizeClassPool, AFreedPlaceTakesTheNextObjectOfItsClassOnly) {
    kvl::SizeClassPool pool;
    void* a = pool.take(100);
    void* b = pool.take(100);
    pool.give(a);
    void* other = pool.take(200);
    EXPECT_NE(other, a);
    // 97 to 112 bytes share a class.
    EXPECT_EQ(pool.take(97), a);
    pool.give(b);
    pool.give(a);
    EXPECT_EQ(pool.take(112), a);
    EXPECT_EQ(pool.take(112), b);
    void* zero = pool.take(0);
    EXPECT_TRUE(pool.holds(zero));
    for (void* p : {a, b, other, zero})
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

TEST(SizeClassPool, ThreadsTakeAndGiveDistinctPlaces) {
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
// Scene objects come from their family's pool, and go back to it from
// whichever base they are deleted through.
TEST(SizeClassPool, SceneObjectsComeFromTheirPoolAndGoBackToIt) {
    kvl::SizeClassPool& pool = kvl::Animatable::size_class_pool();
    auto model = std::make_unique<kvl::Model>();
    EXPECT_TRUE(pool.holds(model.get()));
    const void* place = model.get();
    delete static_cast<kvl::PersistentObject*>(model.release());
    auto next = std::make_unique<kvl::Model>();
    EXPECT_EQ(static_cast<const void*>(next.get()), place);
}
#endif

} // namespace
