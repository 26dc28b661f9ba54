#include "animation/data/animation_cache.h"

#include "../animation_project.h"
#include "failure_text.h"

#include <gtest/gtest.h>

namespace {

using animation::AnimationCache;
using animation_test::AnimationProject;
using kvl::idstring;

class AnimationCacheTest : public AnimationProject {};

TEST_F(AnimationCacheTest, UseUnuseAndUseWhileIdleInflatesOnce) {
    const std::string file = animation_test::sized_blb(1000);
    write("anims/walk.blb", file);
    open();
    const idstring walk("anims/walk.blb");
    cache().preload(walk);
    EXPECT_EQ(cache().record(walk)->animation->packed_size(), file.size());
    EXPECT_EQ(cache().inflate_count(), 0u) << "nothing inflates before an animation plays";
    animation::CachedAnimation* used = cache().use(walk);
    ASSERT_NE(used->blob(), nullptr);
    EXPECT_EQ(used->image_size(), 1000u);
    cache().unuse(used);
    EXPECT_TRUE(cache().is_idle(used));
    EXPECT_EQ(cache().idle_bytes(), 1000u);
    EXPECT_EQ(cache().use(walk), used);
    EXPECT_FALSE(cache().is_idle(used));
    EXPECT_EQ(cache().idle_bytes(), 0u);
    EXPECT_EQ(cache().inflate_count(), 1u);
    cache().unuse(used);
}

TEST_F(AnimationCacheTest, ImagesOverTheLimitAreUnloadedAtOnce) {
    write("a.blb", animation_test::sized_blb(51200));
    write("b.blb", animation_test::sized_blb(51201));
    open();
    for (const char* name : {"a.blb", "b.blb"})
        cache().preload(idstring(name));
    animation::CachedAnimation* a = cache().use(idstring("a.blb"));
    animation::CachedAnimation* b = cache().use(idstring("b.blb"));
    cache().unuse(a);
    cache().unuse(b);
    EXPECT_TRUE(cache().is_idle(a));
    EXPECT_TRUE(a->resident());
    EXPECT_FALSE(cache().is_idle(b));
    EXPECT_FALSE(b->resident());
    EXPECT_EQ(cache().idle_bytes(), 51200u);
}

TEST_F(AnimationCacheTest, IdleListKeepsExactlyItsLimitAndEvictsTheOldest) {
    // Four images of 51200 bytes fill the list exactly; any further idle
    // byte evicts the oldest.
    const std::vector<std::pair<std::string, uint32_t>> files_and_sizes = {
        {"1.blb", 51200}, {"2.blb", 51200}, {"3.blb", 51200}, {"4.blb", 51200}};
    for (const auto& [name, size] : files_and_sizes)
        write(name, animation_test::sized_blb(size));
    write("small.blb", animation_test::sized_blb(0));
    open();
    std::vector<animation::CachedAnimation*> used;
    for (const auto& [name, size] : files_and_sizes) {
        cache().preload(idstring(name.c_str()));
        used.push_back(cache().use(idstring(name.c_str())));
    }
    cache().preload(idstring("small.blb"));
    animation::CachedAnimation* small = cache().use(idstring("small.blb"));
    for (animation::CachedAnimation* animation : used)
        cache().unuse(animation);
    EXPECT_EQ(cache().idle_bytes(), 204800u);
    for (animation::CachedAnimation* animation : used)
        EXPECT_TRUE(cache().is_idle(animation) && animation->resident());

    cache().unuse(small);
    EXPECT_FALSE(cache().is_idle(used[0]));
    EXPECT_FALSE(used[0]->resident());
    EXPECT_TRUE(cache().is_idle(used[1]));
    EXPECT_TRUE(cache().is_idle(small));
    EXPECT_EQ(cache().idle_bytes(), 204800u - 51200u + small->image_size());
}

TEST_F(AnimationCacheTest, TwoEntriesOfOneFileShareItsRecord) {
    write("walk.blb", animation_test::sized_blb(500));
    open();
    const idstring walk("walk.blb");
    AnimationCache::Record& first = cache().preload(walk);
    AnimationCache::Record& second = cache().preload(walk);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.preload_count, 2);
    cache().release(walk);
    ASSERT_NE(cache().record(walk), nullptr);
    EXPECT_EQ(cache().record(walk)->preload_count, 1);
    cache().release(walk);
    EXPECT_EQ(cache().record(walk), nullptr);
    cache().release(walk);
}

TEST_F(AnimationCacheTest, ReleaseOfTheLastPreloadKeepsTheImageWhileInUse) {
    write("walk.blb", animation_test::sized_blb(500));
    open();
    const idstring walk("walk.blb");
    cache().preload(walk);
    animation::CachedAnimation* used = cache().use(walk);
    cache().release(walk);
    ASSERT_NE(cache().record(walk), nullptr);
    ASSERT_NE(used->blob(), nullptr);
    EXPECT_EQ(used->blob()->bone_count(), 1u);
    cache().unuse(used);
    EXPECT_EQ(cache().record(walk), nullptr);
    EXPECT_EQ(cache().idle_bytes(), 0u);
}

TEST_F(AnimationCacheTest, IdleImageOfAReleasedFileLeavesTheIdleSum) {
    write("walk.blb", animation_test::sized_blb(700));
    open();
    const idstring walk("walk.blb");
    cache().preload(walk);
    cache().unuse(cache().use(walk));
    EXPECT_EQ(cache().idle_bytes(), 700u);
    cache().release(walk);
    EXPECT_EQ(cache().idle_bytes(), 0u);
    EXPECT_EQ(cache().record(walk), nullptr);
}

TEST_F(AnimationCacheTest, NamesResolveBySuffixThenBlobThenObjectEntries) {
    write("compiled/win32/units/hero/walk.blb", animation_test::sized_blb(300));
    write("anims/run.blb", animation_test::sized_blb(400));
    write("db/jump.blb", animation_test::sized_blb(500));
    write("compiled/win32/db/both.blb", animation_test::sized_blb(600));
    write("db/both.blb", animation_test::sized_blb(700));
    write("compiled/win32/db/fall.blb", animation_test::sized_blb(800));
    open(animation_test::db_entry("animation_blob", "jump", "db/jump.blb") +
         animation_test::db_entry("animation", "both", "db/both.korvel") +
         animation_test::db_entry("animation_blob", "both", "db/both.blb") +
         animation_test::db_entry("animation", "fall", "db/fall.korvel"));
    const std::vector<std::pair<const char*, uint32_t>> cases = {
        {"units\\hero\\walk.korvel", 300}, {"anims/run.blb", 400}, {"jump", 500}, {"both", 700}, {"fall", 800}};
    for (const auto& [name, size] : cases) {
        cache().preload(idstring(name));
        EXPECT_EQ(cache().use(idstring(name))->image_size(), size) << name;
    }
    EXPECT_EQ(kvl_test::error_text([] { cache().preload(idstring("swim")); }),
              "engine/application/source/animation/animationset:130 entry.valid() Animation not found in database swim");
}

TEST_F(AnimationCacheTest, FailedChecks) {
    open();
    cache().preload(idstring("missing.blb"));
    EXPECT_EQ(cache().record(idstring("missing.blb"))->animation->packed_size(), 0u);
    const std::string opened = kvl_test::error_text([] { cache().use(idstring("missing.blb")); });
    EXPECT_NE(opened.find("Could not open file missing.blb"), std::string::npos) << opened;
    EXPECT_EQ(cache().record(idstring("missing.blb"))->use_count, 0);
    const std::string preloaded = kvl_test::error_text([] { cache().use(idstring("never.blb")); });
    EXPECT_NE(preloaded.find("it != _database.end() Animation not preloaded never.blb"), std::string::npos) << preloaded;

    write("walk.blb", animation_test::sized_blb(300));
    cache().preload(idstring("walk.blb"));
    animation::CachedAnimation* used = cache().use(idstring("walk.blb"));
    cache().unuse(used);
    const std::string unused = kvl_test::error_text([&] { cache().unuse(used); });
    EXPECT_NE(unused.find("it->second.use_count >= 0"), std::string::npos) << unused;
}

} // namespace
