// The dynamic-link modifier on the arm (base at the origin, the hand at
// (30, 0, 100)), linked to objects of a second arm standing at (50, 20, 0).
#include "arm_world.h"

#include "animation/modifiers/dynamic_link_modifier.h"

#include "../../world/world_script_support.h"

namespace dynamic_link_test {

using animation::DynamicLinkModifierInstance;
using arm_world_test::expect_near;
using kvl::idstring;
using kvl::Vector3;

class DynamicLinkTest : public arm_world_test::ArmWorld {
protected:
    void SetUp() override {
        ArmWorld::SetUp();
        start_arm(R"(<modifier type="link" name="tie" blend_in="1"/>)");
        world_test::run(L, "other = World:spawn_unit('arm', Vector3(50, 20, 0), Rotation())");
        lua_getglobal(L, "other");
        other = kvl::script::reference_cast<Unit>(L, -1);
        lua_pop(L, 1);
        ASSERT_NE(other, nullptr);
        frame();
        machine().force_modifier(idstring("tie"));
        tie = dynamic_cast<DynamicLinkModifierInstance*>(machine().get_modifier(idstring("tie")));
        ASSERT_NE(tie, nullptr);
    }
    kvl::Object3D* other_object(const char* name) const { return other->scene_model()->object(idstring(name)); }
    const animation::PoseEntry& base_entry() const {
        return blender().pose()[static_cast<size_t>(bones()->alignment())];
    }

    Unit* other = nullptr;
    DynamicLinkModifierInstance* tie = nullptr;
};

TEST_F(DynamicLinkTest, AtFullWeightTheLinkedObjectLandsOnTheTarget) {
    frame(1.0f);
    ASSERT_FLOAT_EQ(tie->_weight, 1.0f);
    EXPECT_EQ(tie->type_id(), 0xF15D95F1u);
    tie->link(object("hand"), other_object("elbow"));
    frame();
    // The other arm's elbow stands at (60, 20, 100); the base moves by the
    // difference, and the whole arm with it.
    expect_near(base_entry().position, {30, 20, 0});
    expect_near(pose_position("hand"), {60, 20, 100});
    expect_near(pose_world("hand").row(0), {1, 0, 0});
}

TEST_F(DynamicLinkTest, AtHalfWeightTheBaseMovesHalfway) {
    tie->link(object("hand"), other_object("elbow"));
    frame(0.5f);
    ASSERT_FLOAT_EQ(tie->_weight, 0.5f);
    expect_near(base_entry().position, {15, 10, 0});
}

TEST_F(DynamicLinkTest, ASecondLinkReplacesTheFirst) {
    frame(1.0f);
    tie->link(object("hand"), other_object("elbow"));
    tie->link(object("wrist"), other_object("hand"));
    frame();
    // The other hand at (80, 20, 100); our wrist 20 along x from the base.
    expect_near(base_entry().position, {60, 20, 0});
    expect_near(pose_position("wrist"), {80, 20, 100});
}

TEST_F(DynamicLinkTest, ADestroyedTargetUnlinksAtTheNextFrameWithoutMoving) {
    frame(1.0f);
    tie->link(object("hand"), other_object("elbow"));
    frame();
    expect_near(base_entry().position, {30, 20, 0});
    world_test::run(L, "World:delete_unit(other)");
    frame();
    EXPECT_EQ(tie->_chain.get(), nullptr);
    EXPECT_EQ(tie->_object, nullptr);
    expect_near(base_entry().position, {0, 0, 0});
}

TEST_F(DynamicLinkTest, ADeadObjectOrUnlinkLeavesItUnlinked) {
    frame(1.0f);
    tie->link(nullptr, other_object("elbow"));
    EXPECT_EQ(tie->_chain.get(), nullptr);
    tie->unlink();
    tie->unlink();
    frame();
    expect_near(base_entry().position, {0, 0, 0});
    // Scripts reach both methods.
    tie->push(L);
    lua_setglobal(L, "tie");
    world_test::run(L, "local hand = last:get_objects('hand')[1] local elbow = other:get_objects('elbow')[1] "
                       "tie:link(hand, elbow)");
    EXPECT_EQ(tie->_object, object("hand"));
    world_test::run(L, "tie:unlink()");
    EXPECT_EQ(tie->_object, nullptr);
}

} // namespace dynamic_link_test
