// Assignment of shared handles, string look-ups with a default.
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/threads/slot_reference.h"

#include <gtest/gtest.h>

namespace {

struct DeathCounted {
    explicit DeathCounted(int& deaths) : _deaths(deaths) {}
    virtual ~DeathCounted() { ++_deaths; }
    int& _deaths;
};

using Handle = kvl::SlotReference<DeathCounted>;

TEST(SlotReferenceAssignment, SelfAndSameObjectLeaveTheCounts) {
    int deaths = 0;
    Handle a(new DeathCounted(deaths));
    Handle b(a);
    ASSERT_EQ(a.use_count(), 2);
    Handle& self = a;
    a = self;
    EXPECT_EQ(a.use_count(), 2);
    a = b;
    EXPECT_EQ(a.use_count(), 2);
    EXPECT_EQ(deaths, 0);
    Handle empty, other_empty;
    empty = other_empty;
    EXPECT_EQ(empty.get(), nullptr);
}

TEST(SlotReferenceAssignment, EmptyOverTheLastReferenceDestroysTheObject) {
    int deaths = 0;
    Handle a(new DeathCounted(deaths));
    a = Handle();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(a.use_count(), 0);
}

TEST(SlotReferenceAssignment, AtoBMovesOneCountAndDestroysNothing) {
    int deaths = 0;
    Handle a(new DeathCounted(deaths));
    Handle a_other(a);
    Handle b(new DeathCounted(deaths));
    a = b;
    EXPECT_EQ(a_other.use_count(), 1);
    EXPECT_EQ(b.use_count(), 2);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(deaths, 0);
}

TEST(VariantMapGetString, AnswersTheStoredTextOrTheVeryDefault) {
    kvl::VariantMap map;
    map[kvl::idstring("text")] = kvl::Variant("high");
    map[kvl::idstring("flag")] = kvl::Variant(true);
    map[kvl::idstring("number")] = kvl::Variant(2.0f);
    const char* fallback = "";
    EXPECT_EQ(map.get_string(kvl::idstring("missing"), fallback), fallback);
    EXPECT_STREQ(map.get_string(kvl::idstring("text"), fallback), "high");
    EXPECT_EQ(map.get_string(kvl::idstring("flag"), fallback), fallback);
    EXPECT_EQ(map.get_string(kvl::idstring("number"), fallback), fallback);
}

} // namespace
