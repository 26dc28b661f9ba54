// The scene's storage for its Bullet objects: made in turn, side by side; a
// freed place goes to the next one made; every object ends once.
#include "platform/physics/nx_object_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace object_pool_test {

struct Counted {
    explicit Counted(int n) : id(n) { ++alive; }
    ~Counted() { --alive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    alignas(16) float v[4] = {};
    int id;
    static int alive;
};
int Counted::alive = 0;

const char* at(const Counted* c) { return reinterpret_cast<const char*>(c); }

TEST(SceneObjectPool, ObjectsMadeInTurnLieSideBySideAndAFreedPlaceTakesTheNext) {
    {
        nxbt::ObjectPool<Counted> pool;
        auto a = pool.make(1);
        auto b = pool.make(2);
        auto c = pool.make(3);
        EXPECT_EQ(Counted::alive, 3);
        EXPECT_EQ(at(b.get()) - at(a.get()), static_cast<std::ptrdiff_t>(sizeof(Counted)));
        EXPECT_EQ(at(c.get()) - at(b.get()), static_cast<std::ptrdiff_t>(sizeof(Counted)));
        const Counted* freed = b.get();
        b.reset();
        EXPECT_EQ(Counted::alive, 2);
        auto d = pool.make(4);
        EXPECT_EQ(d.get(), freed);
        EXPECT_EQ(d->id, 4);

        // Past one block: every object its own place, aligned for Bullet's vectors.
        std::vector<nxbt::PoolHandle<Counted>> many;
        std::set<const Counted*> places{a.get(), c.get(), d.get()};
        for (int i = 0; i < 200; ++i) {
            many.push_back(pool.make(10 + i));
            places.insert(many.back().get());
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(many.back().get()) % 16, 0u);
        }
        EXPECT_EQ(places.size(), 203u);
        EXPECT_EQ(Counted::alive, 203);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(many[static_cast<size_t>(i)]->id, 10 + i);
        // Freed in no order, the places come back lowest first.
        std::vector<const Counted*> freed_places;
        for (size_t i : {150u, 3u, 70u, 0u, 199u}) {
            freed_places.push_back(many[i].get());
            many[i].reset();
        }
        std::sort(freed_places.begin(), freed_places.end(), std::less<const Counted*>());
        for (const Counted* expected : freed_places) {
            many.push_back(pool.make(0));
            EXPECT_EQ(many.back().get(), expected);
        }
        many.clear();
        EXPECT_EQ(Counted::alive, 3);
    }
    EXPECT_EQ(Counted::alive, 0);
}

} // namespace object_pool_test
