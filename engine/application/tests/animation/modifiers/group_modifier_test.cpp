// The group modifier on the arm: members found while the file is read,
// forwarding in list order, finished when every member is, and "get".
#include "arm_world.h"

#include "animation/modifiers/group_modifier.h"
#include "animation/modifiers/ik_modifier.h"

#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/log.h"

#include <algorithm>

namespace group_modifier_test {

using animation::GroupModifierInstance;
using kvl::idstring;

const char* const group_definitions = R"(
    <modifier type="ik" name="left" blend_out="0.2"><target name="hand"/></modifier>
    <modifier type="ik" name="right" blend_out="1.0"><target name="hand"/></modifier>
    <modifier type="group" name="both"><modifier name="left"/><modifier name="right"/><modifier name="missing"/>
        <other name="right"/><modifier name="left"/></modifier>
    <modifier type="group" name="empty"/>)";

class GroupModifierTest : public arm_world_test::ArmWorld {
protected:
    void SetUp() override {
        ArmWorld::SetUp();
        start_arm(group_definitions);
        frame();
    }
    GroupModifierInstance& group(const char* name) {
        return *dynamic_cast<GroupModifierInstance*>(machine().get_modifier(idstring(name)));
    }
    bool listed(const animation::ModifierInstance& instance) const {
        const auto& modifiers = blender().modifiers();
        return std::find(modifiers.begin(), modifiers.end(), &instance) != modifiers.end();
    }
};

TEST_F(GroupModifierTest, MembersAreTheFoundNamesInOrder) {
    auto* both = dynamic_cast<animation::GroupModifier*>(definition("both"));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->_members, (std::vector<animation::Modifier*>{definition("left"), definition("right"), definition("left")}));
    GroupModifierInstance& instance = group("both");
    ASSERT_EQ(instance._members.size(), 3u);
    // Each listing has an instance of its own; "get" takes the first.
    EXPECT_NE(instance._members[0].get(), instance._members[2].get());
    EXPECT_EQ(instance.get(idstring("left")), instance._members[0].get());
    EXPECT_EQ(instance.get(idstring("right")), instance._members[1].get());
    EXPECT_EQ(instance.get(idstring("missing")), nullptr);
    EXPECT_TRUE(instance.is_a(0xEA27BE5Fu));
    EXPECT_TRUE(instance.is_a(0xA0D9D1C3u));
    EXPECT_TRUE(instance.is_a(0x0024AA91u));
}

TEST_F(GroupModifierTest, AMissingMemberIsReportedWhileLoading) {
    kvl::LogCapture log;
    kvl::Node node;
    kvl::parse_xml_into(node, R"(<modifier type="group" name="g"><modifier name="gone"/></modifier>)");
    auto made = animation::Modifier::create(bones(), node);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<animation::GroupModifier*>(made.get())->_members.empty());
    EXPECT_EQ(lines_of(log, "ERR"), (std::vector<std::string>{"[Map] Could not find (arm_bones, gone) -- no such modifier"}));
}

TEST_F(GroupModifierTest, StaysListedUntilTheSlowestMemberHasFadedOut) {
    GroupModifierInstance& both = group("both");
    machine().force_modifier(idstring("both"));
    frame();
    ASSERT_TRUE(listed(both));
    EXPECT_EQ(both._members[1]->_weight, 1.0f);
    machine().forbid_modifier(idstring("both"));
    int frames = 0;
    for (; frames < 60 && listed(both); ++frames) {
        frame();
        if (frames == 10) {
            // The 0.2 s member is out; the group is not.
            EXPECT_TRUE(both._members[0]->is_finished());
            EXPECT_FALSE(both.is_finished());
        }
    }
    // One second of fade at 30 frames a second, dropped at the next update.
    EXPECT_GE(frames, 30);
    EXPECT_LE(frames, 32);
}

TEST_F(GroupModifierTest, AGroupWithoutMembersIsDroppedAtTheNextUpdate) {
    GroupModifierInstance& empty = group("empty");
    EXPECT_TRUE(empty.is_finished());
    blender().add_modifier(&empty, 0.0f, false);
    ASSERT_TRUE(listed(empty));
    blender().update_modifiers(machine_world_test::frame_step);
    EXPECT_FALSE(listed(empty));
}

TEST_F(GroupModifierTest, ScriptsReachAMemberThroughGet) {
    // "last" is the arm the fixture spawned.
    world_test::run(L, "group = last:animation_state_machine():get_modifier('both')");
    EXPECT_EQ(world_test::eval(L, "last:animation_state_machine():get_modifier('nothing')"), "nil");
    EXPECT_EQ(world_test::eval(L, "group.type_name"), "GroupModifierInstance");
    EXPECT_EQ(world_test::eval(L, "group:get('right').type_name"), "IKModifierInstance");
    EXPECT_EQ(world_test::eval(L, "group:get('nobody')"), "nil");
    world_test::run(L, "group:get('left'):set_target_position(Vector3(1, 2, 3))");
    auto& left = dynamic_cast<animation::IKModifierInstance&>(*group("both")._members[0]);
    // "left" has no positioner: the setter does nothing.
    EXPECT_EQ(left._positioner, nullptr);
}

} // namespace group_modifier_test
