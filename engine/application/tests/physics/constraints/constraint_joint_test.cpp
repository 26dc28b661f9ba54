// Live joints of a started game with Bullet: drives and the slide's limit
// planes move the weight where the settings say, settings changed from a
// script follow on the live joint, and a broken joint switches its
// constraint off.
#include "constraint_world_fixture.h"

#include "world/unit.h"

#include "korvelx/utility/maths/matrix4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace constraint_joint_test {

// The weight hangs from the anchor by a ball joint half-way between them.
const char* const LINK_BETWEEN_BODIES =
    R"(<ball_and_socket name="link" body_a="anchor_body" body_b="weight_body" pivot="vector:0 0 -50"/>)";

class ConstraintJointTest : public constraint_world_test::ConstraintWorldTest {
protected:
    // The chain with the weight joined to the world by the link; the unit
    // is "last" in the script.
    Unit& spawn_with(const std::string& link) {
        start(link);
        Unit* unit = spawn("chain");
        EXPECT_NE(unit, nullptr);
        return *unit;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            frame();
    }
};

// The slide's ends are the limits in cm along its axis: gravity takes the
// weight down to the lower one. A new lower limit counts from where the
// joint stands when it is set.
TEST_F(ConstraintJointTest, ASlideStopsAtItsLimitsAndTheirChangeCountsFromWhereItStands) {
    Unit& unit = spawn_with(R"(<prismatic name="link" body_a="@world" body_b="weight_body" pivot="vector:0 0 -100"
                                   axis="vector:0 0 1" min_limit="-30" max_limit="0"/>)");
    ps3_name_collision::Body& weight = body(unit, "weight_body");
    frames(90);
    ASSERT_TRUE(manager().has_joint(constraint_id(unit, "link")));
    EXPECT_NEAR(weight.position().z, -130.0f, 2.0f);
    EXPECT_NEAR(weight.position().x, 0.0f, 1.0f);
    world_test::run(L, "last:configure_constraint('link', 'min_limit', -60)");
    EXPECT_FLOAT_EQ(manager().description(constraint_id(unit, "link"))->min_limit, -60.0f);
    frames(90);
    // The joint stood 30 cm down: its new ends are 30 and 90 cm down.
    EXPECT_NEAR(weight.position().z, -190.0f, 2.0f);
}

// A powered slide pulls the weight to its target position along the axis.
TEST_F(ConstraintJointTest, APoweredSlideDrivesToItsTarget) {
    Unit& unit = spawn_with(R"(<powered_prismatic name="link" body_a="@world" body_b="weight_body"
                                   pivot="vector:0 0 -100" axis="vector:1 0 0" min_limit="-100" max_limit="100"
                                   spring_constant="1000" damping="200" target_position="50"/>)");
    ps3_name_collision::Body& weight = body(unit, "weight_body");
    frames(180);
    EXPECT_NEAR(weight.position().x, 50.0f, 3.0f);
    EXPECT_NEAR(weight.position().z, -100.0f, 2.0f);
}

// The weight's turn about the world's y axis (right hand) from how it was
// made, in degrees.
float turned_about_y(ps3_name_collision::Body& weight) {
    const kvl::Vector3 x = weight.global_pose_matrix().row(0);
    return std::atan2(-x.z, x.x) / 0.017453292f;
}

// A powered hinge keeps its target angle; a new one from the script is
// stored in radians and the live joint keeps the hinge's axis.
TEST_F(ConstraintJointTest, APoweredHingeHoldsItsAngleAndStoresTheScriptsTarget) {
    Unit& unit = spawn_with(R"(<powered_hinge name="link" body_a="@world" body_b="weight_body"
                                   pivot="vector:0 0 -100" axis="vector:0 1 0" min_angle="-180" max_angle="180"
                                   spring_constant="50" damping="5"/>)");
    ps3_name_collision::Body& weight = body(unit, "weight_body");
    frames(30);
    const int32_t id = constraint_id(unit, "link");
    ASSERT_TRUE(manager().has_joint(id));
    EXPECT_NEAR(turned_about_y(weight), 0.0f, 1.0f);
    world_test::run(L, "last:configure_constraint('link', 'target_angle', 90)");
    EXPECT_NEAR(manager().description(id)->target_angle, 1.5707963f, 1e-6f);
    frames(60);
    // The hinge's axis stays.
    EXPECT_NEAR(weight.global_pose_matrix().row(1).y, 1.0f, 0.01f);
    EXPECT_NEAR(weight.position().z, -100.0f, 2.0f);
}

struct HingeCase {
    const char* limits; // min_angle and max_angle
    float made_at;      // target_angle in the data
    float target;       // then from the script; both in degrees
    float rest;         // where the limits let it settle
};

void PrintTo(const HingeCase& c, std::ostream* out) {
    *out << "up to " << c.rest << ", made at " << c.made_at << ", then " << c.target;
}

class PoweredHingeTest : public ConstraintJointTest, public ::testing::WithParamInterface<HingeCase> {};

// The weight's centre is on the pivot: nothing but the drive turns it, to
// the data's target and then the script's, right hand about the axis, as
// far as the limits let it.
TEST_P(PoweredHingeTest, SettlesOnItsTargetAboutTheAxis) {
    const HingeCase& c = GetParam();
    Unit& unit = spawn_with(std::string(R"(<powered_hinge name="link" body_a="@world" body_b="weight_body"
                                   pivot="vector:0 0 -100" axis="vector:0 1 0" )") +
                            c.limits + " target_angle=\"" + std::to_string(c.made_at) +
                            R"(" spring_constant="50" damping="5"/>)");
    ps3_name_collision::Body& weight = body(unit, "weight_body");
    frames(180);
    EXPECT_NEAR(turned_about_y(weight), std::min(c.made_at, c.rest), 1.0f);
    world_test::run(L, "last:configure_constraint('link', 'target_angle', " + std::to_string(c.target) + ")");
    frames(180);
    EXPECT_NEAR(turned_about_y(weight), std::min(c.target, c.rest), 1.0f);
    EXPECT_NEAR(weight.position().z, -100.0f, 1.0f);
    EXPECT_NEAR(weight.position().x, 0.0f, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Targets, PoweredHingeTest,
                         ::testing::Values(HingeCase{R"(min_angle="-180" max_angle="180")", 0, 90, 180},
                                           HingeCase{R"(min_angle="-180" max_angle="180")", 30, -45, 180},
                                           HingeCase{R"(min_angle="-180" max_angle="180")", -20, 150, 180},
                                           HingeCase{R"(min_angle="-90" max_angle="60")", 45, 90, 60}));

// A stiff spring keeps its two points at the distance they were made at,
// 80 cm from the anchor's underside to the weight's top, while the weight
// swings and turns about its point.
TEST_F(ConstraintJointTest, AStiffSpringKeepsItsPointsApartAsTheyWereMade) {
    Unit& unit = spawn_with(R"(<stiff_spring name="link" body_a="anchor_body" body_b="weight_body"
                                   pivot_a="vector:0 0 -10" pivot_b="vector:0 0 -90"/>)");
    ps3_name_collision::Body& anchor = body(unit, "anchor_body");
    ps3_name_collision::Body& weight = body(unit, "weight_body");
    frame();
    ASSERT_TRUE(manager().has_joint(constraint_id(unit, "link")));
    weight.set_velocity(kvl::Vector3(150.0f, 0.0f, 0.0f));
    float widest = 0.0f, worst = 0.0f;
    for (int i = 0; i < 90; ++i) {
        frame();
        const kvl::Vector3 a = anchor.global_pose_matrix().transform_point({0, 0, -10});
        const kvl::Vector3 b = weight.global_pose_matrix().transform_point({0, 0, 10});
        worst = std::max(worst, std::fabs((a - b).length() - 80.0f));
        widest = std::max(widest, std::fabs(weight.position().x));
    }
    EXPECT_LT(worst, 2.0f);
    EXPECT_GT(widest, 5.0f) << "the weight swings";
}

// A joint weaker than the weight breaks in its first step: the constraint
// is off and its joint gone; enabling it makes a new one.
TEST_F(ConstraintJointTest, ABrokenJointSwitchesItsConstraintOff) {
    Unit& unit = spawn_with(R"(<ball_and_socket name="link" body_a="anchor_body" body_b="weight_body"
                                   pivot="vector:0 0 -50" breaking_threshold="20"/>)");
    const int32_t id = constraint_id(unit, "link");
    // The joints are made in the first frame and this one breaks in the next.
    frames(3);
    EXPECT_FALSE(manager().is_enabled(id));
    EXPECT_FALSE(manager().has_joint(id));
    EXPECT_TRUE(manager().is_enabled(constraint_id(unit, "pin")));
    EXPECT_EQ(world->physics_scene()->scene()->getNbJoints(), 1u);
    EXPECT_EQ(world_test::eval(L, "last:is_constraint_enabled('link')"), "false");
    world_test::run(L, "last:enable_constraint('link')");
    EXPECT_TRUE(manager().has_joint(id));
    EXPECT_EQ(world->physics_scene()->scene()->getNbJoints(), 2u);
}

// A joint strong enough holds.
TEST_F(ConstraintJointTest, AJointAboveTheLoadHolds) {
    Unit& unit = spawn_with(R"(<ball_and_socket name="link" body_a="anchor_body" body_b="weight_body"
                                   pivot="vector:0 0 -50" breaking_threshold="100000"/>)");
    frames(30);
    EXPECT_TRUE(manager().has_joint(constraint_id(unit, "link")));
    EXPECT_NEAR(body(unit, "weight_body").position().z, -100.0f, 2.0f);
}

// Two keyframed bodies never get a joint: nothing of the pair moves by the
// solver. Once the weight turns dynamic, the manager's update makes it.
TEST_F(ConstraintJointTest, AKeyframedPairGetsItsJointOnceABodyTurnsDynamic) {
    start_with("", LINK_BETWEEN_BODIES, R"(keyframed="true")", R"(keyframed="true")");
    Unit* unit = spawn("chain");
    ASSERT_NE(unit, nullptr);
    ps3_name_collision::Body& weight = body(*unit, "weight_body");
    frames(3);
    const int32_t id = constraint_id(*unit, "link");
    EXPECT_TRUE(manager().is_enabled(id));
    EXPECT_FALSE(manager().has_joint(id));
    weight.set_motion_type(ps3_name_collision::Body::DYNAMIC);
    frame();
    manager().update(id);
    EXPECT_TRUE(manager().has_joint(id));
    // Held by the keyframed anchor, the weight does not fall.
    frames(30);
    EXPECT_NEAR(weight.position().z, -100.0f, 2.0f);
}

// A fixed body joined to a dynamic one is the world on its side, at the
// place where the fixed body stands: the weight of a chain spawned 300 cm
// along x hangs there, not under the origin.
TEST_F(ConstraintJointTest, AFixedBodyJoinsTheWorldWhereItStands) {
    start_with("", LINK_BETWEEN_BODIES, R"(fixed="true")");
    Unit* unit = spawn("chain", "Vector3(300, 0, 0), Rotation()");
    ASSERT_NE(unit, nullptr);
    ps3_name_collision::Body& weight = body(*unit, "weight_body");
    frames(60);
    ASSERT_TRUE(manager().has_joint(constraint_id(*unit, "link")));
    EXPECT_NEAR(weight.position().x, 300.0f, 2.0f);
    EXPECT_NEAR(weight.position().z, -100.0f, 2.0f);
}

// A wheel's drive turns it about its axle at minus the target velocity
// (radians a second) against the fixed anchor.
TEST_F(ConstraintJointTest, AWheelSpinsAtMinusItsTargetVelocity) {
    start_with("", R"(<wheel name="link" body_a="anchor_body" body_b="weight_body" pivot="vector:0 0 -100"
                         twist_axis="vector:1 0 0" axis="vector:0 0 1" spring_constant="100000" friction="1000"
                         max_force="100000" target_velocity="3"/>)",
               R"(fixed="true")");
    Unit* unit = spawn("chain");
    ASSERT_NE(unit, nullptr);
    ps3_name_collision::Body& wheel = body(*unit, "weight_body");
    frames(60);
    ASSERT_TRUE(manager().has_joint(constraint_id(*unit, "link")));
    const kvl::Vector3 spin = wheel.angular_velocity();
    EXPECT_NEAR(spin.x, -3.0f, 0.15f);
    EXPECT_NEAR(spin.y, 0.0f, 0.15f);
    EXPECT_NEAR(spin.z, 0.0f, 0.15f);
}

} // namespace constraint_joint_test
