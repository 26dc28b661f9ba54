// The IK modifier solving on the arm through the blender's passes: the arm
// lies along x from the shoulder at (0, 0, 100) to the hand at (30, 0, 100);
// the wrist is at (20, 0, 100).
#include "arm_world.h"

#include "animation/modifiers/ik_modifier.h"

#include <cmath>

namespace ik_modifier_test {

using animation::IKModifierInstance;
using arm_world_test::expect_near;
using kvl::idstring;
using kvl::Vector3;

constexpr float degrees = 0.017453292f;

class IKModifierTest : public arm_world_test::ArmWorld {
protected:
    // The arm with the modifier "reach" forced on, one frame played.
    IKModifierInstance& reach(const std::string& xml) {
        start_arm(xml);
        frame();
        machine().force_modifier(idstring("reach"));
        auto* instance = dynamic_cast<IKModifierInstance*>(machine().get_modifier(idstring("reach")));
        if (instance == nullptr)
            throw std::runtime_error("no IK instance");
        return *instance;
    }
    static std::string ik(const std::string& parameters, const std::string& children) {
        return "<modifier type=\"ik\" name=\"reach\" " + parameters + ">" + children + "</modifier>";
    }
};

struct SolveCase {
    const char* label;
    std::string parameters;
    std::string bones;
    Vector3 target;
    Vector3 hand;
};

std::ostream& operator<<(std::ostream& out, const SolveCase& c) { return out << c.label; }

class PositionSolve : public IKModifierTest, public ::testing::WithParamInterface<SolveCase> {};

TEST_P(PositionSolve, ReachesWithinItsLimits) {
    const SolveCase& c = GetParam();
    IKModifierInstance& instance =
        reach(ik(c.parameters, R"(<target name="hand"/><position type="script"/>)" + c.bones));
    instance.set_target_position(c.target);
    frame();
    expect_near(pose_position("hand"), c.hand, 0.01f);
    // The shoulder stays where it was unless it moves itself.
    if (c.bones.find("translate") == std::string::npos)
        expect_near(pose_position("shoulder"), {0, 0, 100});
}

const float c30 = std::cos(30 * degrees), s30 = std::sin(30 * degrees);

// Where the arm ends when each bone turns in the x-z plane, in order, up to
// its limit towards the target (0, 0, 130): the shoulder at (0, 0, 100).
Vector3 in_plane(float angle) { return {std::cos(angle * degrees), 0, std::sin(angle * degrees)}; }

Vector3 two_bone_hand() {
    const Vector3 target(0, 0, 130);
    const Vector3 elbow = Vector3(0, 0, 100) + in_plane(10) * 10.0f;
    return elbow + kvl::normalized_or_zero(target - elbow) * 20.0f;
}

Vector3 three_bone_hand() {
    const Vector3 target(0, 0, 130);
    const Vector3 elbow = Vector3(0, 0, 100) + in_plane(10) * 10.0f;
    const Vector3 wrist = elbow + in_plane(20) * 10.0f;
    return wrist + kvl::normalized_or_zero(target - wrist) * 10.0f;
}

INSTANTIATE_TEST_SUITE_P(
    Arm, PositionSolve,
    ::testing::Values(
        SolveCase{"translate 1 lands on the target", "iterations=\"1\"", R"(<bone name="shoulder" translate="1"/>)",
                  {5, 7, 80}, {5, 7, 80}},
        SolveCase{"max_translate 10 over 2 iterations moves 10", "iterations=\"2\"",
                  R"(<bone name="shoulder" translate="1" max_translate="10"/>)", {130, 0, 100}, {40, 0, 100}},
        SolveCase{"max_rotate 30 over 3 iterations turns 30 degrees", "iterations=\"3\"",
                  R"(<bone name="shoulder" rotate="3" max_rotate="30"/>)", {0, 0, 130},
                  {30 * c30, 0, 100 + 30 * s30}},
        SolveCase{"a target straight behind the end is reached", "iterations=\"1\"",
                  R"(<bone name="shoulder" rotate="1"/>)", {-30, 0, 100}, {-30, 0, 100}},
        SolveCase{"an axis y bone turns about y only", "iterations=\"1\"",
                  R"(<bone name="shoulder" rotate="1" axis="y"/>)", {0, 50, 130}, {0, 0, 130}},
        SolveCase{"two bones: the elbow turns what the shoulder's limit leaves", "iterations=\"1\"",
                  R"(<bone name="shoulder" rotate="1" max_rotate="10"/><bone name="elbow" rotate="1"/>)", {0, 0, 130},
                  two_bone_hand()},
        SolveCase{"three bones: the wrist turns what the others' limits leave", "iterations=\"1\"",
                  R"(<bone name="shoulder" rotate="1" max_rotate="10"/><bone name="elbow" rotate="1" max_rotate="10"/>)"
                  R"(<bone name="wrist" rotate="1"/>)",
                  {0, 0, 130}, three_bone_hand()}));

TEST_F(IKModifierTest, AHalfWeightMovesHalfway) {
    IKModifierInstance& instance = reach(ik(
        "iterations=\"1\" blend_in=\"1\"", R"(<target name="hand"/><position type="script"/><bone name="shoulder" translate="1"/>)"));
    instance.set_target_position(Vector3(30, 40, 100));
    frame(0.5f);
    EXPECT_FLOAT_EQ(instance._weight, 0.5f);
    expect_near(pose_position("hand"), {30, 20, 100});
}

TEST_F(IKModifierTest, AxisTargetsTurnTheEndByTheWholeAngle) {
    // 120 degrees from the hand's x axis, in the x-z plane.
    const Vector3 wanted(-0.5f, 0.0f, 0.8660254f);
    IKModifierInstance& instance =
        reach(ik("iterations=\"1\"", R"(<target name="hand"/><rotation type="script"/><bone name="wrist" rotate="1"/>)"));
    instance.set_target_x(wanted);
    frame();
    expect_near(kvl::normalized_or_zero(pose_world("hand").row(0)), wanted);
    // The wrist turned in place.
    expect_near(pose_position("wrist"), {20, 0, 100});
    expect_near(pose_position("hand"), Vector3(20, 0, 100) + wanted * 10.0f);
}

TEST_F(IKModifierTest, AClampedTurnGoesTheShortWay) {
    IKModifierInstance& instance = reach(ik(
        "iterations=\"1\"", R"(<target name="hand"/><rotation type="script"/><bone name="wrist" rotate="1" max_rotate="30"/>)"));
    instance.set_target_x(Vector3(-0.5f, 0.0f, 0.8660254f));
    frame();
    // 30 of the 120 degrees, towards the wanted direction.
    expect_near(kvl::normalized_or_zero(pose_world("hand").row(0)),
                {std::cos(30 * degrees), 0, std::sin(30 * degrees)});
}

TEST_F(IKModifierTest, ALookAtAlreadyAlignedLeavesTheArm) {
    IKModifierInstance& instance =
        reach(ik("iterations=\"2\"", R"(<target name="hand"/><rotation type="script"/><bone name="wrist" rotate="1"/>)"));
    instance.set_target_x_look_at(Vector3(500, 0, 100));
    frame();
    expect_near(pose_position("hand"), {30, 0, 100});
    expect_near(pose_world("hand").row(0), {1, 0, 0});
    expect_near(pose_world("hand").row(2), {0, 0, 1});
}

TEST_F(IKModifierTest, ALockOffsetIsInTheReferencesAxesAtUnitLength) {
    IKModifierInstance& instance = reach(ik("iterations=\"1\"", R"(<target name="hand"/>
        <position type="lock" relative="marker" offset="0 0 10"/><bone name="shoulder" translate="1"/>)"));
    (void)instance;
    // A z row of length 2: the offset still goes 10, not 20.
    kvl::Matrix4 stretched = kvl::Matrix4::identity();
    stretched.m[2][2] = 2.0f;
    stretched.set_row(3, {40, 0, 50});
    object("marker")->set_local_transform(stretched);
    object("marker")->update_world_transform();
    frame();
    expect_near(pose_position("hand"), {40, 0, 60});
}

TEST_F(IKModifierTest, WithAPositionerWithoutTargetTheEndTurnsInPlace) {
    // The lock positioner has no reference: only the end-rotation solve runs,
    // turning the hand about itself, not the wrist about the wrist.
    const kvl::GQuat wanted = kvl::GQuat::from_axis_angle({0, 0, 1}, 90 * degrees);
    IKModifierInstance& instance = reach(ik("iterations=\"1\"", R"(<target name="hand"/><position type="lock"/>
        <rotation type="script"/><bone name="wrist" rotate="1"/>)"));
    instance.set_target_rotation(wanted);
    frame();
    expect_near(pose_position("hand"), {30, 0, 100});
    expect_near(pose_world("hand").row(0), {0, 1, 0});
    expect_near(pose_position("wrist"), {20, 0, 100});
}

TEST_F(IKModifierTest, ADelayedInstanceRunsInTheDelayedPass) {
    IKModifierInstance& instance = reach(ik("iterations=\"1\" delayed=\"true\"",
                                            R"(<target name="hand"/><position type="script"/><bone name="shoulder" translate="1"/>)"));
    instance.set_target_position(Vector3(0, 0, 0));
    EXPECT_TRUE(instance.is_delayed());
    frame();
    // The world ran the delayed pass after the units.
    expect_near(pose_position("hand"), {0, 0, 0});
    blender().update(machine_world_test::frame_step);
    EXPECT_TRUE(blender().update_modifiers(machine_world_test::frame_step));
    expect_near(pose_position("hand"), {30, 0, 100});
    blender().update_delayed_modifiers(machine_world_test::frame_step);
    expect_near(pose_position("hand"), {0, 0, 0});
}

// Applied straight on a pose whose entries are all unchanged: the entries
// written are the ones marked changed.
struct WriteCase {
    const char* label;
    std::string children;
    std::vector<uint8_t> changed;  // base, shoulder, elbow, wrist, hand
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) { return out << c.label; }

class WriteBack : public IKModifierTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteBack, StartsAtTheFirstMovingBone) {
    const WriteCase& c = GetParam();
    IKModifierInstance& instance = reach(ik(c.label[0] == '0' ? "iterations=\"0\"" : "iterations=\"1\"", c.children));
    instance._weight = 1.0f;
    std::vector<animation::PoseEntry> pose(5);
    for (animation::PoseEntry& entry : pose)
        entry.changed = 0;
    instance.prepare(pose);
    instance.apply(pose);
    const char* const names[] = {"base", "shoulder", "elbow", "wrist", "hand"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pose[static_cast<size_t>(bones()->index(idstring(names[i])))].changed,
                  c.changed[static_cast<size_t>(i)])
            << names[i];
}

INSTANTIATE_TEST_SUITE_P(
    Arm, WriteBack,
    ::testing::Values(
        WriteCase{"0 iterations still write", R"(<target name="hand"/><position type="script"/><bone name="shoulder" translate="1"/>)",
                  {0, 1, 1, 1, 1}},
        WriteCase{"from the elbow down", R"(<target name="hand"/><position type="script"/><bone name="elbow" rotate="1"/>)",
                  {0, 0, 1, 1, 1}},
        WriteCase{"no target object", R"(<target name="nowhere"/><position type="script"/><bone name="elbow" rotate="1"/>)",
                  {0, 0, 0, 0, 0}},
        WriteCase{"only an unknown bone", R"(<target name="hand"/><position type="script"/><bone name="knee" rotate="1"/>)",
                  {0, 0, 0, 0, 0}}));

TEST_F(IKModifierTest, LoadReadsLimitsPerIterationAndTheFactoryRows) {
    start_arm(ik("iterations=\"4\" delayed=\"true\"", R"(<target name="hand"/>
        <bone name="elbow" translate="0.5" rotate="0.25" max_rotate="40" max_translate="8" axis="z"/>
        <bone name="wrist" axis="w"/><position type="script"/><rotation type="Lock"/>)"));
    auto* reach = dynamic_cast<animation::IKModifier*>(definition("reach"));
    ASSERT_NE(reach, nullptr);
    EXPECT_EQ(reach->_iterations, 4);
    EXPECT_TRUE(reach->_delayed);
    EXPECT_EQ(reach->_target, idstring("hand"));
    ASSERT_EQ(reach->_bones.size(), 2u);
    EXPECT_EQ(reach->_bones[0].index, bones()->index(idstring("elbow")));
    EXPECT_NEAR(reach->_bones[0].max_rotate, 10 * degrees, 1e-6f);
    EXPECT_FLOAT_EQ(reach->_bones[0].max_translate, 2.0f);
    EXPECT_TRUE(reach->_bones[0].has_axis);
    EXPECT_EQ(reach->_bones[0].axis, Vector3(0, 0, 1));
    EXPECT_TRUE(reach->_bones[1].has_axis);
    EXPECT_EQ(reach->_bones[1].axis, Vector3(0, 0, 0));
    EXPECT_EQ(reach->_bones[1].max_rotate, 10000.0f);
    EXPECT_NE(dynamic_cast<animation::ScriptPositioner*>(reach->_positioner.get()), nullptr);
    EXPECT_EQ(reach->_rotator, nullptr);  // "Lock" is no type
    EXPECT_EQ(IKModifierInstance::TYPE_ID, 0xEA27BE5Eu);
}

} // namespace ik_modifier_test
