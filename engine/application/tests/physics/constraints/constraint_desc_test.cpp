// Descriptions made from a model's constraint elements: hinge ranges brought
// into one turn, degenerate axes and spring pivots, and the lines of what a
// definition names but the model lacks.
#include "physics/constraints/constraint_desc.h"
#include "physics/constraints/constraintmanager.h"
#include "physics/constraints/constraints_init.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/log.h"

#include "platform/physics/nx_joint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace constraint_desc_test {

constexpr float pi = 3.14159265f;
constexpr float degree = pi / 180.0f;

struct DescCase {
    const char* what;
    const char* xml;
    std::function<void(const ConstraintDesc&)> check;
};

class ConstraintDescTest : public ::testing::TestWithParam<DescCase> {
protected:
    ConstraintManager manager{nullptr};
};

TEST_P(ConstraintDescTest, BuildsTheDescription) {
    kvl::Node node;
    kvl::parse_xml_into(node, std::string("<constraints>") + GetParam().xml + "</constraints>");
    ConstraintsInit init;
    init.read(node, nullptr);
    ConstraintIds ids;
    init.create_at(nullptr, ids);
    ASSERT_EQ(ids.size(), 1u);
    const ConstraintDesc* desc = manager.description(ids[0].second);
    ASSERT_NE(desc, nullptr);
    ASSERT_NE(desc->joint_desc, nullptr);
    GetParam().check(*desc);
}

const NxD6JointDesc& d6(const ConstraintDesc& desc) {
    EXPECT_EQ(desc.joint_desc->getType(), NX_JOINT_D6);
    return static_cast<const NxD6JointDesc&>(*desc.joint_desc);
}

// The range of a limited hinge as the joint gets it, in radians.
void expect_twist_range(const ConstraintDesc& desc, float low, float high) {
    const NxD6JointDesc& joint = d6(desc);
    EXPECT_EQ(joint.twistMotion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_NEAR(joint.twistLimit.low.value, low, 1e-4f);
    EXPECT_NEAR(joint.twistLimit.high.value, high, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(
    Definitions, ConstraintDescTest,
    ::testing::Values(
        DescCase{"a range inside one turn stays", R"(<limited_hinge name="h" min_angle="-30" max_angle="45"/>)",
                 [](const ConstraintDesc& d) { expect_twist_range(d, -30 * degree, 45 * degree); }},
        // 170 to 200 degrees crosses the half turn: the range starts at -pi
        // and keeps its 30 degrees.
        DescCase{"170 to 200 degrees", R"(<limited_hinge name="h" min_angle="170" max_angle="200"/>)",
                 [](const ConstraintDesc& d) { expect_twist_range(d, -pi, -pi + 30 * degree); }},
        DescCase{"-200 to -170 degrees", R"(<limited_hinge name="h" min_angle="-200" max_angle="-170"/>)",
                 [](const ConstraintDesc& d) { expect_twist_range(d, -pi, -pi + 30 * degree); }},
        DescCase{"a zero axis stands up", R"(<hinge name="h" axis="vector:0 0 0"/>)",
                 [](const ConstraintDesc& d) {
                     EXPECT_EQ(d.axis, kvl::Vector3(0, 0, 1));
                     const NxD6JointDesc& joint = d6(d);
                     for (int k = 0; k < 2; ++k) {
                         EXPECT_NEAR(joint.localAxis[k].z, 1.0f, 1e-6f) << k;
                         EXPECT_TRUE(std::isfinite(joint.localNormal[k].x)) << k;
                     }
                 }},
        DescCase{"the normal is made across the axis", R"(<hinge name="h" axis="vector:1 2 3"/>)",
                 [](const ConstraintDesc& d) {
                     const NxD6JointDesc& joint = d6(d);
                     for (int k = 0; k < 2; ++k) {
                         const NxVec3& a = joint.localAxis[k];
                         const NxVec3& n = joint.localNormal[k];
                         EXPECT_NEAR(a.x * n.x + a.y * n.y + a.z * n.z, 0.0f, 1e-5f) << k;
                         EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5f) << k;
                         EXPECT_NEAR(a.x * 3.7416574f, 1.0f, 1e-4f) << k;
                         EXPECT_NEAR(a.z * 3.7416574f, 3.0f, 1e-4f) << k;
                     }
                 }},
        DescCase{"coincident spring pivots keep the points together",
                 R"(<stiff_spring name="s" pivot_a="vector:10 20 30" pivot_b="vector:10 20 30"/>)",
                 [](const ConstraintDesc& d) {
                     ASSERT_EQ(d.joint_desc->getType(), NX_JOINT_DISTANCE);
                     const auto& spring = static_cast<const NxDistanceJointDesc&>(*d.joint_desc);
                     EXPECT_EQ(spring.minDistance, 0.0f);
                     EXPECT_EQ(spring.maxDistance, 0.0f);
                 }},
        DescCase{"spring pivots 3, 4, 0 cm apart are 5 cm apart",
                 R"(<stiff_spring name="s" pivot_a="vector:0 0 0" pivot_b="vector:3 4 0"/>)",
                 [](const ConstraintDesc& d) {
                     ASSERT_EQ(d.joint_desc->getType(), NX_JOINT_DISTANCE);
                     const auto& spring = static_cast<const NxDistanceJointDesc&>(*d.joint_desc);
                     EXPECT_NEAR(spring.minDistance, 0.05f, 1e-6f);
                     EXPECT_NEAR(spring.maxDistance, 0.05f, 1e-6f);
                 }}),
    [](const ::testing::TestParamInfo<DescCase>& info) { return "case" + std::to_string(info.index); });

// Names the model does not have give their lines and leave the side on the
// world, as the definition's other values still make a constraint.
TEST(ConstraintDescLines, MissingTargetsAndBodiesAreNamed) {
    ConstraintManager manager{nullptr};
    kvl::Node node;
    kvl::parse_xml_into(node, R"(<constraints><hinge name="h" body_a="ghost" target_a="nowhere"/></constraints>)");
    ConstraintsInit init;
    init.read(node, nullptr);
    ConstraintIds ids;
    kvl::LogCapture log;
    init.create_at(nullptr, ids);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_TRUE(log.contains("ERR", "[ConstraintManager] Cannot find target object nowhere to make constraint."));
    EXPECT_TRUE(log.contains("ERR", "[ConstraintManager] Cannot find body ghost in unit  to make constraint. Using "
                                    "@world instead."));
    const ConstraintDesc* desc = manager.description(ids[0].second);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->body_a.get(), nullptr);
    EXPECT_EQ(desc->target_a, nullptr);
}

} // namespace constraint_desc_test
