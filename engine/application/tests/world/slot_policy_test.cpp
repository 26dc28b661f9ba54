// Slot policies: 30 spawns into one slot, one a frame, under each kind of
// policy; the survivors and their order are worked out by hand.
#include "world_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using world_test::run;

struct PolicyCase {
    const char* name;
    SlotPolicyKind kind;
    int32_t low;
    int32_t high;
    float seconds;
    // Spawn numbers (1 to 30) that survive, oldest first.
    std::vector<int> survivors;
};

std::vector<int> numbers(int first, int last) {
    std::vector<int> list;
    for (int n = first; n <= last; ++n)
        list.push_back(n);
    return list;
}

// Spawn numbers of units, read from their x positions.
std::vector<int> spawn_numbers(const std::vector<Unit*>& units) {
    std::vector<int> list;
    for (const Unit* unit : units)
        list.push_back(static_cast<int>(unit->position().x));
    return list;
}

// Spawn n happens at world time n - 1; the frame after it ends at time n.
const PolicyCase SLOT_POLICY_CASES[] = {
    {"infinite", SlotPolicyKind::INFINITE, 0, 0, 0.0f, numbers(1, 30)},
    // At most 10: the newest 10.
    {"limited", SlotPolicyKind::LIMITED, 0, 10, 0.0f, numbers(21, 30)},
    // Past 10, down to 5: spawns 11, 17, 23 and 29 trim to the newest 5.
    {"dual limited", SlotPolicyKind::DUAL_LIMITED, 5, 10, 0.0f, numbers(25, 30)},
    // 5 s: at time 30 the spawns at times 25 and earlier (numbers 1 to 26) are gone.
    {"timed", SlotPolicyKind::TIMED, 0, 0, 5.0f, numbers(27, 30)},
    // The count binds first.
    {"timed limited by count", SlotPolicyKind::TIMED_LIMITED, 0, 3, 5.0f, numbers(28, 30)},
    // The age binds first: 1.5 s leaves only the spawn at time 29 (number 30).
    {"timed limited by age", SlotPolicyKind::TIMED_LIMITED, 0, 10, 1.5f, numbers(30, 30)},
};

class SlotPolicies : public world_test::WorldFixture, public ::testing::WithParamInterface<PolicyCase> {
protected:
    static std::vector<int> sorted(std::vector<int> list) {
        std::sort(list.begin(), list.end());
        return list;
    }

    void spawn_thirty(int paused_frames_between) {
        for (int n = 1; n <= 30; ++n) {
            ASSERT_NE(spawn("shell", static_cast<float>(n)), nullptr);
            world->update(1.0f);
            for (int paused = 0; paused < paused_frames_between; ++paused)
                world->update(0.0f);
        }
    }
};

TEST_P(SlotPolicies, SurvivorsOfThirtySpawns) {
    const PolicyCase& policy = GetParam();
    manager().set_slot_policy(20, policy.kind, policy.low, policy.high, policy.seconds);
    spawn_thirty(0);
    EXPECT_EQ(sorted(spawn_numbers(manager().slot_units(20))), policy.survivors);
    if (policy.kind != SlotPolicyKind::INFINITE) {
        EXPECT_EQ(spawn_numbers(manager().policy_units(20)), policy.survivors);
    }
    EXPECT_EQ(manager().num_units(), policy.survivors.size());
}

TEST_P(SlotPolicies, PausedFramesAgeNothing) {
    const PolicyCase& policy = GetParam();
    manager().set_slot_policy(20, policy.kind, policy.low, policy.high, policy.seconds);
    spawn_thirty(3);
    EXPECT_EQ(sorted(spawn_numbers(manager().slot_units(20))), policy.survivors);
    EXPECT_DOUBLE_EQ(manager().time(), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlotPolicies, ::testing::ValuesIn(SLOT_POLICY_CASES),
                         [](const ::testing::TestParamInfo<PolicyCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

class SlotPolicyRules : public world_test::WorldFixture {};

TEST_F(SlotPolicyRules, OtherSlotsAreUntouchedAndTheLockKeepsUnitsPastTheLimit) {
    manager().set_slot_policy(20, SlotPolicyKind::LIMITED, 0, 2, 0.0f);
    for (int n = 1; n <= 4; ++n)
        spawn("crate", static_cast<float>(n));
    world->lock_deletion();
    for (int n = 1; n <= 4; ++n)
        spawn("shell", static_cast<float>(n));
    // The world refused: all four stay until the next spawn past the limit.
    EXPECT_EQ(manager().slot_units(20).size(), 4u);
    world->unlock_deletion();
    spawn("shell", 5.0f);
    EXPECT_EQ(spawn_numbers(manager().policy_units(20)), (std::vector<int>{4, 5}));
    EXPECT_EQ(manager().slot_units(3).size(), 4u);
}

TEST_F(SlotPolicyRules, PolicySetOnAFullSlotTrimsItsOldestAndDeletedUnitsLeaveThePool) {
    for (int n = 1; n <= 6; ++n)
        spawn("shell", static_cast<float>(n));
    manager().set_slot_policy(20, SlotPolicyKind::LIMITED, 0, 4, 0.0f);
    EXPECT_EQ(spawn_numbers(manager().policy_units(20)), (std::vector<int>{3, 4, 5, 6}));
    world->delete_unit(manager().policy_units(20)[1]);
    EXPECT_EQ(spawn_numbers(manager().policy_units(20)), (std::vector<int>{3, 5, 6}));
    spawn("shell", 7.0f);
    spawn("shell", 8.0f);
    EXPECT_EQ(spawn_numbers(manager().policy_units(20)), (std::vector<int>{5, 6, 7, 8}));
    // Back to infinite: nothing is deleted any more.
    manager().set_slot_policy(20, SlotPolicyKind::INFINITE, 0, 0, 0.0f);
    for (int n = 9; n <= 12; ++n)
        spawn("shell", static_cast<float>(n));
    EXPECT_EQ(manager().slot_units(20).size(), 8u);
}

TEST_F(SlotPolicyRules, TimedSlotCountsFromEachUnitsOwnSpawn) {
    manager().set_slot_policy(20, SlotPolicyKind::TIMED, 0, 0, 2.0f);
    spawn("shell", 1.0f);
    world->update(1.5f);
    spawn("shell", 2.0f);
    world->update(0.5f);
    // 2 s after the first spawn: the first goes, the second is 0.5 s old.
    EXPECT_EQ(spawn_numbers(manager().policy_units(20)), (std::vector<int>{2}));
    world->update(1.49f);
    EXPECT_EQ(manager().slot_units(20).size(), 1u);
    world->update(0.01f);
    EXPECT_TRUE(manager().slot_units(20).empty());
}

} // namespace
