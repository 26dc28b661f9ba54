// The shoulder and displacement modifiers on the arm: the arm lies along x
// from the shoulder at (0, 0, 100) to the hand at (30, 0, 100).
#include "arm_world.h"

#include "animation/modifiers/displacement_modifier.h"
#include "animation/modifiers/shoulder_modifier.h"

#include "../../world/world_script_support.h"

#include "korvelx/config/xmlparse.h"

#include <cmath>

namespace shoulder_displacement_test {

using animation::DisplacementModifierInstance;
using animation::ShoulderModifierInstance;
using arm_world_test::expect_near;
using kvl::idstring;
using kvl::Vector3;

const char* const definitions = R"(
    <modifier type="shoulder" name="turn" blend_in="1" bone_1="shoulder" bone_2="hand"/>
    <modifier type="shoulder" name="same" bone_1="elbow" bone_2="elbow"/>
    <modifier type="shoulder" name="missing" bone_1="nowhere" bone_2="hand"/>
    <modifier type="displacement" name="push">
        <bone name="elbow" ratio="0.5"/><bone name="hand"/><bone ratio="2"/><bone name="wrist" ratio="1.0"/>
    </modifier>)";

class ShoulderDisplacementTest : public arm_world_test::ArmWorld {
protected:
    void SetUp() override {
        ArmWorld::SetUp();
        start_arm(definitions);
        frame();
    }
    template <class T>
    T& forced(const char* name) {
        machine().force_modifier(idstring(name));
        auto* instance = dynamic_cast<T*>(machine().get_modifier(idstring(name)));
        if (instance == nullptr)
            throw std::runtime_error("no instance of the modifier");
        return *instance;
    }
    // The arm's pose with no entry written, the objects standing as the
    // still pose left them.
    std::vector<animation::PoseEntry> unwritten_pose() const {
        std::vector<animation::PoseEntry> pose(static_cast<size_t>(bones()->count()));
        for (animation::PoseEntry& entry : pose)
            entry.changed = 0;
        return pose;
    }
    const animation::PoseEntry& entry(const char* bone) const {
        return blender().pose()[static_cast<size_t>(bones()->index(idstring(bone)))];
    }
};

// The angle between two directions, in degrees.
float degrees_between(const Vector3& a, const Vector3& b) {
    const float cosine = kvl::dot(kvl::normalized_or_zero(a), kvl::normalized_or_zero(b));
    return std::acos(std::fmin(1.0f, std::fmax(-1.0f, cosine))) * 57.29578f;
}

TEST_F(ShoulderDisplacementTest, ASetRotationOf90TurnsBothBones45DegreesAtHalfWeight) {
    ShoulderModifierInstance& turn = forced<ShoulderModifierInstance>("turn");
    turn.set_rotation(90.0f);
    EXPECT_FLOAT_EQ(turn._angle, 1.5707963f);
    frame(0.5f);
    ASSERT_FLOAT_EQ(turn._weight, 0.5f);
    // The turning line runs from the shoulder to the hand, along x: each
    // bone's x axis stays, its y and z axes turn 45 degrees, its origin stays.
    const kvl::Matrix4 shoulder = pose_world("shoulder");
    expect_near(kvl::normalized_or_zero(shoulder.row(0)), {1, 0, 0});
    EXPECT_NEAR(degrees_between(shoulder.row(1), {0, 1, 0}), 45.0f, 0.01f);
    EXPECT_NEAR(degrees_between(shoulder.row(2), {0, 0, 1}), 45.0f, 0.01f);
    expect_near(shoulder.translation(), {0, 0, 100});
    // The hand was turned in its own chain, then written as a local turn.
    const kvl::Matrix4 hand_local = entry("hand").rotation.to_matrix();
    expect_near(hand_local.row(0), {1, 0, 0});
    EXPECT_NEAR(degrees_between(hand_local.row(1), {0, 1, 0}), 45.0f, 0.01f);
    expect_near(entry("hand").position, {10, 0, 0});
    // Bones between them are not written.
    expect_near(entry("elbow").rotation.to_matrix().row(1), {0, 1, 0});
}

TEST_F(ShoulderDisplacementTest, CoincidentBonesKeepTheirOrientation) {
    forced<ShoulderModifierInstance>("same").set_rotation(90.0f);
    frame();
    expect_near(entry("elbow").rotation.to_matrix().row(1), {0, 1, 0});
    expect_near(entry("elbow").rotation.to_matrix().row(2), {0, 0, 1});
    expect_near(entry("elbow").position, {10, 0, 0});
}

TEST_F(ShoulderDisplacementTest, AShoulderBoneWithoutAnObjectWritesNothing) {
    ShoulderModifierInstance& missing = forced<ShoulderModifierInstance>("missing");
    missing.set_rotation(90.0f);
    frame();
    std::vector<animation::PoseEntry> pose = unwritten_pose();
    missing.apply(pose);
    for (const animation::PoseEntry& each : pose)
        EXPECT_EQ(each.changed, 0);
}

TEST_F(ShoulderDisplacementTest, RatiosMoveAParentAndItsChildByTheirShares) {
    DisplacementModifierInstance& push = forced<DisplacementModifierInstance>("push");
    // The hand is off the chain that ends at the wrist; the unnamed bone has
    // no index: both are left out.
    ASSERT_EQ(push._targets.size(), 2u);
    EXPECT_EQ(push._targets[0].name, idstring("elbow"));
    EXPECT_EQ(push._targets[1].name, idstring("wrist"));
    push.set_displacement(Vector3(0, 4, 0));
    frame();
    expect_near(pose_position("shoulder"), {0, 0, 100});
    expect_near(pose_position("elbow"), {10, 2, 100});
    expect_near(pose_position("wrist"), {20, 4, 100});
    // The hand keeps its local place and follows the wrist.
    expect_near(pose_position("hand"), {30, 4, 100});
}

TEST_F(ShoulderDisplacementTest, AZeroDisplacementWritesNothingAndATinyOneWritesEveryTarget) {
    DisplacementModifierInstance& push = forced<DisplacementModifierInstance>("push");
    frame();
    std::vector<animation::PoseEntry> pose = unwritten_pose();
    push.apply(pose);
    for (const animation::PoseEntry& each : pose)
        EXPECT_EQ(each.changed, 0);
    push.set_displacement(Vector3(0, 0, 1e-30f));
    push.apply(pose);
    for (int32_t i = 0; i < bones()->count(); ++i) {
        const kvl::idstring name = bones()->name(i);
        const bool target = name == idstring("elbow") || name == idstring("wrist");
        EXPECT_EQ(pose[static_cast<size_t>(i)].changed, target ? 1 : 0) << name.c_str();
    }
    expect_near(pose[static_cast<size_t>(bones()->index(idstring("wrist")))].position, {10, 0, 0});
}

TEST_F(ShoulderDisplacementTest, ADisplacementWithoutBonesStopsTheLoading) {
    kvl::Node node;
    kvl::parse_xml_into(node, R"(<modifier type="displacement" name="none"><other name="elbow"/></modifier>)");
    try {
        animation::Modifier::create(bones(), node);
        FAIL() << "loaded";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("No bones in displacement modifier."), std::string::npos)
            << error.what();
    }
}

TEST_F(ShoulderDisplacementTest, BothScriptClassesShareTheirIdButNotTheirMethods) {
    ShoulderModifierInstance& turn = forced<ShoulderModifierInstance>("turn");
    DisplacementModifierInstance& push = forced<DisplacementModifierInstance>("push");
    for (const kvl::ScriptReferenceBase* each : {static_cast<const kvl::ScriptReferenceBase*>(&turn),
                                                 static_cast<const kvl::ScriptReferenceBase*>(&push)}) {
        EXPECT_EQ(each->type_id(), 0xB73C26FDu);
        EXPECT_TRUE(each->is_a(0xA0D9D1C3u));
        EXPECT_TRUE(each->is_a(0x0024AA91u));
    }
    turn.push(L);
    lua_setglobal(L, "turn");
    push.push(L);
    lua_setglobal(L, "push");
    world_test::run(L, "turn:set_rotation(30) push:set_displacement(Vector3(1, 2, 3))");
    EXPECT_FLOAT_EQ(turn._angle, 30.0f * 0.017453292f);
    expect_near(push._displacement, {1, 2, 3});
    // A displacement instance handed to the shoulder's method, and the other
    // way round, is no object of the class.
    EXPECT_NE(world_test::script_error(L, "turn.set_rotation(push, 10)"), "");
    EXPECT_NE(world_test::script_error(L, "push.set_displacement(turn, Vector3(1, 1, 1))"), "");
    EXPECT_FLOAT_EQ(turn._angle, 30.0f * 0.017453292f);
    expect_near(push._displacement, {1, 2, 3});
}

TEST_F(ShoulderDisplacementTest, ValuesThatAreNotFiniteAreScriptErrors) {
    forced<ShoulderModifierInstance>("turn").push(L);
    lua_setglobal(L, "turn");
    forced<DisplacementModifierInstance>("push").push(L);
    lua_setglobal(L, "push");
    for (const char* code : {"turn:set_rotation(0/0)", "turn:set_rotation(math.huge)",
                             "push:set_displacement(Vector3(0, 0/0, 0))", "push:set_displacement(Vector3(-math.huge, 0, 0))"})
        EXPECT_NE(world_test::script_error(L, code), "") << code;
}

} // namespace shoulder_displacement_test
