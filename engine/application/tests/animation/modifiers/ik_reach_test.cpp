// The IK modifier on a leg whose parents are turned: base → hip → thigh →
// shin → foot, the hip turned 35° about (1, 2, 0.5) and placed at
// (4, -3, 90), the thigh 8 cm along the hip's y and turned 80° about
// (0.3, 1, 0.2), the shin 30 cm along the thigh's x, the foot 22 cm along
// the shin's x. The knee is straight or bent by the case. Thigh and shin
// turn freely ("rotate" 1) over 30 iterations; the script positioner gives
// goals in every direction, placed by the test from the bone lengths
// around the thigh joint as the animation leaves it.
#include "../statemachine/machine_world_fixture.h"
#include "pose_world.h"

#include "animation/definitions/animatable_set.h"
#include "animation/modifiers/ik_modifier.h"

#include "korvelx/scene/object3d.h"

#include <cmath>
#include <string>
#include <vector>

namespace ik_reach_test {

using animation::IKModifierInstance;
using kvl::GQuat;
using kvl::idstring;
using kvl::Vector3;

constexpr float thigh_length = 30.0f;
constexpr float shin_length = 22.0f;
constexpr float degrees = 0.017453292f;

GQuat turn(const Vector3& axis, float angle) { return GQuat::from_axis_angle(kvl::normalized_or_zero(axis), angle * degrees); }

const char* const still_machine = R"(<state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="idle"/>
    <state name="idle" type="loop" segment="base"><anim name="stand"/></state>
</state_machine>)";

class IKReach : public machine_world_test::MachineWorld {
protected:
    // The leg with its knee bent by the angle about the shin's z, one frame
    // played, the modifier forced on.
    IKModifierInstance& start_leg(float knee_degrees) {
        const GQuat still(0, 0, 0, 1);
        const std::vector<animation_test::BoneKeys> keys = {
            {"base", {{0.0f, {0, 0, 0}}}, {{0.0f, still}}},
            {"hip", {{0.0f, {4, -3, 90}}}, {{0.0f, turn({1, 2, 0.5f}, 35)}}},
            {"thigh", {{0.0f, {0, 8, 0}}}, {{0.0f, turn({0.3f, 1, 0.2f}, 80)}}},
            {"shin", {{0.0f, {thigh_length, 0, 0}}}, {{0.0f, turn({0, 0, 1}, knee_degrees)}}},
            {"foot", {{0.0f, {shin_length, 0, 0}}}, {{0.0f, still}}}};
        write_start("units/leg.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file(
                        {"base"}, {kvl_test::korvel_model("hip", 3, 1, "plain", -1, "base"),
                                   kvl_test::korvel_model("thigh", 3, 1, "plain", -1, "hip"),
                                   kvl_test::korvel_model("shin", 3, 1, "plain", -1, "thigh"),
                                   kvl_test::korvel_model("foot", 3, 1, "plain", -1, "shin")})));
        write_start("data/objects/leg.xml", R"(<dynamic_object><korvel file="units/leg.korvel" orientation_object="base"/>
            <object name="base"/><object name="hip"/><object name="thigh"/><object name="shin"/><object name="foot"/>
            <animation_set name="leg"/></dynamic_object>)");
        write_start("data/anims/leg.xml", R"(<anim_def>
            <animatable_set name="leg_bones">
                <bone name="base" root="true" alignment="true"/>
                <bone name="hip"/><bone name="thigh"/><bone name="shin"/><bone name="foot"/>
            </animatable_set>
            <animation_set name="leg" animatable_set="leg_bones"><anim name="stand" file="anims/stand.blb"/></animation_set>
            <modifier type="ik" name="reach" animatable_set="leg_bones" iterations="30">
                <target name="foot"/><position type="script"/>
                <bone name="thigh" rotate="1"/><bone name="shin" rotate="1"/>
            </modifier>
        </anim_def>)");
        write_start("anims/stand.blb", animation_test::animation_blb(1.0f, keys));
        units.write("units/leg.xml", R"(<unit slot="6" object="leg.xml" state_machine="m"/>)");
        start(still_machine);
        animation::AnimationManager::instance()->load_definitions("data/anims/leg.xml");
        leg = spawn("leg");
        if (leg == nullptr || leg->state_machine_instance() == nullptr)
            throw std::runtime_error("the leg has no state machine instance");
        frame();
        joint = at("thigh");
        rest_foot = at("foot");
        machine().force_modifier(idstring("reach"));
        auto* instance = dynamic_cast<IKModifierInstance*>(machine().get_modifier(idstring("reach")));
        if (instance == nullptr)
            throw std::runtime_error("no IK instance");
        return *instance;
    }

    animation::StateMachineInstance& machine() const { return *leg->state_machine_instance(); }
    Vector3 at(const char* name) const {
        return modifier_test::pose_world(*leg, *animation::AnimationManager::instance()->animatable_set(idstring("leg_bones")),
                                         machine().blender().pose(), name)
            .translation();
    }

    Unit* leg = nullptr;
    Vector3 joint;
    Vector3 rest_foot;
};

struct Goal {
    Vector3 direction;
    float distance;
};

std::ostream& operator<<(std::ostream& out, const Goal& g) { return out << g.direction << " at " << g.distance; }

// Reachable goals: from near the fold (8 cm) to 88 % of the full stretch
// (52 cm), in directions all round the thigh joint.
const Goal reachable[] = {{{1, 0.4f, -0.8f}, 33.5f}, {{-0.3f, 1, -0.2f}, 41.8f}, {{0.2f, -0.5f, -1}, 12.2f},
                          {{0.6f, 0.6f, 0.5f}, 31.6f}, {{0, 0, -1}, 47.0f},      {{-1, -0.2f, 0.3f}, 20.0f},
                          {{0, 1, 0}, 46.0f},          {{-0.4f, -0.7f, -0.6f}, 10.5f}};

class Reachable : public IKReach, public ::testing::WithParamInterface<float> {};

TEST_P(Reachable, EveryReachableGoalIsMetAndTheBonesKeepTheirLengths) {
    IKModifierInstance& instance = start_leg(GetParam());
    // The goal straight along the leg as it stands, nearer than its end,
    // joins the table.
    std::vector<Goal> goals(std::begin(reachable), std::end(reachable));
    goals.push_back({rest_foot - joint, 40.0f});
    for (const Goal& goal : goals) {
        const Vector3 target = joint + kvl::normalized_or_zero(goal.direction) * goal.distance;
        instance.set_target_position(target);
        frame();
        const Vector3 foot = at("foot");
        EXPECT_LT((foot - target).length(), 0.1f) << goal << ": the foot at " << foot << " for " << target;
        EXPECT_LT((at("thigh") - joint).length(), 1e-3f) << goal;
        EXPECT_NEAR((at("shin") - joint).length(), thigh_length, 1e-3f) << goal;
        EXPECT_NEAR((foot - at("shin")).length(), shin_length, 1e-3f) << goal;
    }
}

INSTANTIATE_TEST_SUITE_P(StraightAndBentKnee, Reachable, ::testing::Values(0.0f, 40.0f));

class Unreachable : public IKReach, public ::testing::WithParamInterface<float> {};

TEST_P(Unreachable, AGoalOutOfReachStraightensTheLegTowardsIt) {
    IKModifierInstance& instance = start_leg(GetParam());
    for (const Goal& goal : {Goal{{1, 0, 0}, 200.0f}, Goal{{0.3f, -1, 0.4f}, 100.0f}, Goal{{0, 0.2f, -1}, 75.0f}}) {
        const Vector3 toward = kvl::normalized_or_zero(goal.direction);
        instance.set_target_position(joint + toward * goal.distance);
        frame();
        EXPECT_LT((at("shin") - (joint + toward * thigh_length)).length(), 0.1f) << goal;
        EXPECT_LT((at("foot") - (joint + toward * (thigh_length + shin_length))).length(), 0.1f)
            << goal << ": the foot at " << at("foot");
    }
}

INSTANTIATE_TEST_SUITE_P(StraightAndBentKnee, Unreachable, ::testing::Values(0.0f, 40.0f));

} // namespace ik_reach_test
