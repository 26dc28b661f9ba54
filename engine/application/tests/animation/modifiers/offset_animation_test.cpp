// The offset-animation modifier on the arm: "wave" moves the elbow 10 cm up
// and turns it 90 degrees about z over its one second; the hand has one key
// and the other bones none.
#include "arm_world.h"

#include "animation/definitions/animation.h"
#include "animation/definitions/animation_set.h"
#include "animation/modifiers/offset_animation_modifier.h"

#include <algorithm>
#include <cmath>

namespace offset_animation_test {

using animation::OffsetAnimationModifierInstance;
using arm_world_test::expect_near;
using kvl::idstring;
using kvl::Vector3;

const float half = std::sqrt(0.5f);

class OffsetAnimationTest : public arm_world_test::ArmWorld {
protected:
    void SetUp() override {
        ArmWorld::SetUp();
        const kvl::GQuat still(0, 0, 0, 1);
        write_start("anims/wave.blb",
                    animation_test::animation_blb(
                        1.0f, {{"elbow", {{0.0f, {10, 0, 0}}, {1.0f, {10, 0, 10}}}, {{0.0f, still}, {1.0f, {0, 0, half, half}}}},
                               {"hand", {{0.0f, {3, 3, 3}}}, {{0.0f, {half, 0, 0, half}}}}}));
        start_arm(R"(<modifier type="offset" name="wave_offset" blend_out="0.5"/>)",
                  R"(<anim name="wave" file="anims/wave.blb"/>)");
        frame();
        instance = static_cast<OffsetAnimationModifierInstance*>(definition("wave_offset")->create_instance(&machine()));
        give("wave");
    }
    // The set's animation handed to the instance, which keeps its own reference.
    void give(const char* name) {
        animation::Animation* animation = machine().animation_set()->animation(idstring(name));
        instance->set_animation(animation);
        if (animation)
            animation->remove_reference();
    }
    const animation::PoseEntry& entry(const std::vector<animation::PoseEntry>& pose, const char* bone) const {
        return pose[static_cast<size_t>(bones()->index(idstring(bone)))];
    }
    bool listed() const {
        const auto& modifiers = blender().modifiers();
        return std::find(modifiers.begin(), modifiers.end(), instance) != modifiers.end();
    }

    OffsetAnimationModifierInstance* instance = nullptr;
};

TEST_F(OffsetAnimationTest, TheOffsetIsTheMotionSinceTimeZeroOnMovingBonesOnly) {
    std::vector<animation::PoseEntry> pose = blender().pose();
    instance->prepare(pose);
    ASSERT_EQ(instance->_references.size(), pose.size());
    instance->apply(pose);
    // At time 0 nothing is added.
    expect_near(entry(pose, "elbow").position, {10, 0, 0});
    expect_near(entry(pose, "hand").position, {10, 0, 0});
    instance->_time = 0.5f;
    instance->_weight = 0.0f; // the weight does not scale the offset
    instance->apply(pose);
    expect_near(entry(pose, "elbow").position, {10, 0, 5});
    const kvl::Matrix4 elbow = entry(pose, "elbow").rotation.to_matrix();
    EXPECT_NEAR(kvl::dot(elbow.row(0), {1, 0, 0}), std::cos(0.7853982f), 1e-4f);
    expect_near(elbow.row(2), {0, 0, 1});
    // One key: the hand stays; no track: the shoulder stays.
    expect_near(entry(pose, "hand").position, {10, 0, 0});
    expect_near(entry(pose, "hand").rotation.to_matrix().row(1), {0, 1, 0});
    expect_near(entry(pose, "shoulder").position, {0, 0, 100});
    delete instance;
}

TEST_F(OffsetAnimationTest, AnEntryTheBlendDidNotWriteGetsNoOffset) {
    std::vector<animation::PoseEntry> pose = blender().pose();
    instance->prepare(pose);
    instance->_time = 1.0f;
    animation::PoseEntry& elbow = pose[static_cast<size_t>(bones()->index(idstring("elbow")))];
    elbow.changed = 0;
    elbow.position = Vector3(1, 2, 3);
    instance->apply(pose);
    expect_near(elbow.position, {1, 2, 3});
    delete instance;
}

TEST_F(OffsetAnimationTest, AtSpeedTwoTimeOneComesAfterHalfASecondInTheBlender) {
    instance->_speed = 2.0f;
    blender().add_modifier(instance, animation::USE_DEFAULT_TIME, true);
    frame(0.25f);
    frame(0.25f);
    EXPECT_FLOAT_EQ(instance->_time, 1.0f);
    expect_near(pose_position("elbow"), {10, 0, 110});
    // Blended out, the blender drops it after its fade and deletes it.
    instance->blend_out(animation::USE_DEFAULT_TIME);
    for (int i = 0; i < 40 && listed(); ++i)
        frame();
    EXPECT_FALSE(listed());
}

TEST_F(OffsetAnimationTest, ANewAnimationRebuildsTheReferencesAndKeepsTheTime) {
    std::vector<animation::PoseEntry> pose = blender().pose();
    instance->prepare(pose);
    instance->_time = 0.75f;
    give("walk");
    EXPECT_TRUE(instance->_references.empty());
    EXPECT_FLOAT_EQ(instance->_time, 0.75f);
    instance->prepare(pose);
    // The still pose has one key per bone: nothing is offset.
    for (const animation::PoseEntry& reference : instance->_references)
        EXPECT_EQ(reference.changed, 0);
    delete instance;
}

} // namespace offset_animation_test
