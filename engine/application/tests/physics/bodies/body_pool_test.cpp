// The pool of "pooled" bodies: a cap on live actors, the oldest evicted and
// hidden, dead entries skipped, the ring rebuilt.
#include "../body_fixture.h"

#include "physics/bodies/body_pool.h"

namespace {

using body_test::Body;
using body_test::BodyWorldTest;

class BodyPoolTest : public BodyWorldTest {
protected:
    BodyPoolTest() {
        folder.write("pool_settings.xml", R"(<physics_settings><pool size="2"/></physics_settings>)");
        stack.settings->load(folder / "pool_settings.xml");
    }
    Body& pooled(const char* model_name) {
        BodyTemplate t = body_template(3, model_name);
        t.flags |= body_flags::POOLED;
        return body(builder(model_name, ShapeType::SPHERE, 10.0f), t, model(model_name));
    }
    static void enable(Body& b, bool on) { b.set_enabled_bits(Body::ENABLE_SCRIPT, on, false); }
};

TEST_F(BodyPoolTest, TheOldestIsEvictedAndHidden) {
    Body& first = pooled("cube");
    Body& second = pooled("slab");
    Body& third = pooled("post");
    ASSERT_NE(BodyPool::shared(), nullptr);
    EXPECT_FALSE(first.may_park_actor());
    enable(first, true);
    enable(second, true);
    EXPECT_TRUE(model("cube").visibility());
    enable(third, true);
    EXPECT_EQ(first.actor(), nullptr);
    EXPECT_FALSE(first.enabled());
    EXPECT_FALSE(model("cube").visibility());
    EXPECT_NE(second.actor(), nullptr);
    EXPECT_NE(third.actor(), nullptr);
    EXPECT_TRUE(model("slab").visibility());
    EXPECT_EQ(BodyPool::shared()->active(), 2);
    EXPECT_EQ(BodyPool::shared()->limit(), 2);
    // Released actors are not parked.
    EXPECT_EQ(world->physics_scene()->scene()->getNbActors(), 2u);
    bodies.clear();
    EXPECT_EQ(BodyPool::shared(), nullptr);
}

TEST_F(BodyPoolTest, ADestroyedBodyIsSkipped) {
    Body& first = pooled("cube");
    Body& second = pooled("slab");
    enable(first, true);
    enable(second, true);
    // The first goes with its actor; its entry reads as dead.
    bodies.erase(bodies.begin());
    EXPECT_EQ(BodyPool::shared()->active(), 1);
    EXPECT_EQ(BodyPool::shared()->entry(0), nullptr);
    Body& third = pooled("post");
    enable(third, true);
    EXPECT_NE(second.actor(), nullptr);
    EXPECT_NE(third.actor(), nullptr);
    Body& fourth = pooled("cube");
    enable(fourth, true);
    // The dead entry is dropped, the second evicted.
    EXPECT_EQ(second.actor(), nullptr);
    EXPECT_FALSE(model("slab").visibility());
    EXPECT_NE(third.actor(), nullptr);
    EXPECT_NE(fourth.actor(), nullptr);
    EXPECT_EQ(BodyPool::shared()->entry(0), &third);
}

// Every enable adds an entry; once twice the active count is below the
// entries, each live body is kept once.
TEST_F(BodyPoolTest, TheRingIsRebuilt) {
    Body& stays = pooled("cube");
    Body& flips = pooled("slab");
    enable(stays, true);
    enable(flips, true);
    const size_t expected[] = {3, 4, 2, 3, 4, 2};
    for (size_t n : expected) {
        enable(flips, false);
        enable(flips, true);
        EXPECT_EQ(BodyPool::shared()->num_entries(), n);
    }
    EXPECT_EQ(BodyPool::shared()->entry(0), &stays);
    EXPECT_EQ(BodyPool::shared()->entry(1), &flips);
    EXPECT_NE(stays.actor(), nullptr);
}

TEST_F(BodyPoolTest, TheRingGrowsInOrder) {
    folder.write("big_pool.xml", R"(<physics_settings><pool size="40"/></physics_settings>)");
    stack.settings->load(folder / "big_pool.xml");
    std::vector<Body*> made;
    for (int i = 0; i < 20; ++i) {
        made.push_back(&pooled(i % 2 ? "slab" : "post"));
        enable(*made.back(), true);
    }
    EXPECT_EQ(BodyPool::shared()->capacity(), 32u);
    ASSERT_EQ(BodyPool::shared()->num_entries(), 20u);
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(BodyPool::shared()->entry(i), made[i]) << i;
}

} // namespace
