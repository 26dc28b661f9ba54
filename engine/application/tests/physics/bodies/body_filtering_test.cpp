// Which body templates collide with which, by collision group and
// "collides_with" set.
#include "physics/bodies/body_template.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

BodyTemplate template_of(int32_t group, std::vector<int> collides_with = {}, bool has_set = false) {
    BodyTemplate t;
    t.collision_group = group;
    if (has_set || !collides_with.empty()) {
        t.has_collides_with = true;
        t.collides_with_mask = 0;
        for (int g : collides_with)
            t.collides_with_mask |= 1u << (g & 31);
    }
    return t;
}

TEST(BodyTemplateCollidesWith, GroupsAndSets) {
    const struct {
        const char* what;
        BodyTemplate a;
        BodyTemplate b;
        bool collide;
    } cases[] = {
        {"one group", template_of(2), template_of(2), false},
        {"two groups", template_of(2), template_of(3), true},
        {"no group on one side", template_of(-1), template_of(2), true},
        {"no group on the other side", template_of(2), template_of(-1), true},
        {"a set holding the other", template_of(2, {3, 4}), template_of(3), true},
        {"a set without the other", template_of(2, {4}), template_of(3), false},
        {"the other's set holds this one", template_of(3), template_of(2, {3}), true},
        {"an empty set", template_of(2, {}, true), template_of(2), false},
        {"both sets, one holds", template_of(2, {5}), template_of(3, {2}), true},
        {"both sets, none holds", template_of(2, {5}), template_of(3, {6}), false},
        // A group above 31 is stored; it is in no set, and never a shift
        // (bit 40 & 31 = 8 would otherwise match group 8's bit).
        {"group 40 against a set of 8", template_of(40), template_of(1, {8}), false},
        {"a set of 8 against group 40", template_of(1, {8}), template_of(40), false},
        {"group 40 against group 40", template_of(40), template_of(40), false},
        {"group 40 against group 8", template_of(40), template_of(8), true},
        {"group -5 against a set of 27", template_of(-5), template_of(1, {27}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.collides_with(c.b), c.collide) << c.what;
}

} // namespace
