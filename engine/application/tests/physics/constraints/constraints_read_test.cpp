// Constraint definitions read from a model's constraints node through the
// engine's XML: the file's defaults, attribute forms and child overrides.
#include "physics/constraints/constraints_init.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace constraints_read_test {

using Entry = ConstraintsInit::Entry;

struct ReadCase {
    const char* what;
    const char* xml;
    std::function<void(const Entry&)> check;
};

class ConstraintsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ConstraintsReadTest, ReadsTheDefinition) {
    kvl::Node node;
    kvl::parse_xml_into(node, std::string("<constraints>") + GetParam().xml + "</constraints>");
    ConstraintsInit init;
    init.read(node, nullptr);
    ASSERT_EQ(init._definitions.size(), 1u);
    GetParam().check(init._definitions[0]);
}

void expect_vector(const kvl::Vector3& got, float x, float y, float z) {
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.z, z);
}

INSTANTIATE_TEST_SUITE_P(
    Definitions, ConstraintsReadTest,
    ::testing::Values(
        ReadCase{"defaults", R"(<hinge name="door"/>)",
                 [](const Entry& e) {
                     EXPECT_EQ(e.type, kvl::idstring("hinge"));
                     EXPECT_EQ(e.name, kvl::idstring("door"));
                     EXPECT_TRUE(e.enabled);
                     EXPECT_TRUE(e.body_a.empty());
                     expect_vector(e.pivot, 0, 0, 0);
                     expect_vector(e.axis, 0, 0, 1);
                     expect_vector(e.twist_axis, 0, 1, 0);
                     expect_vector(e.plane_axis, 0, 0, 1);
                     EXPECT_FLOAT_EQ(e.twist_min, -30);
                     EXPECT_FLOAT_EQ(e.twist_max, 30);
                     EXPECT_FLOAT_EQ(e.plane_min, -40);
                     EXPECT_FLOAT_EQ(e.plane_max, 40);
                     EXPECT_FLOAT_EQ(e.cone, 50);
                     EXPECT_FLOAT_EQ(e.min_restitution, 0.1f);
                     EXPECT_FLOAT_EQ(e.max_restitution, 0.1f);
                     EXPECT_FLOAT_EQ(e.spring_constant, 1000);
                     EXPECT_FLOAT_EQ(e.max_force, 1000);
                     EXPECT_FLOAT_EQ(e.friction + e.min_limit + e.max_limit + e.min_angle + e.max_angle +
                                         e.target_angle + e.damping + e.target_position + e.target_velocity +
                                         e.breaking_threshold + e.projection,
                                     0);
                     EXPECT_FALSE(e.free_spin);
                     EXPECT_FALSE(e.internal_collision);
                 }},
        ReadCase{"every number and name",
                 R"(<powered_ragdoll name="neck" body_a="head" target_a="t_a" body_b="@world" target_b="t_b"
                        twist_min="-10" twist_max="15" plane_min="-5" plane_max="6" cone="20" friction="0.5"
                        min_limit="-7" max_limit="8" min_restitution="0.2" max_restitution="0.3" min_angle="-45"
                        max_angle="60" spring_constant="300" max_force="400" target_angle="12" damping="9"
                        target_position="25" target_velocity="3.5" breaking_threshold="1e4" projection="2"/>)",
                 [](const Entry& e) {
                     EXPECT_EQ(e.body_a, kvl::idstring("head"));
                     EXPECT_EQ(e.target_a, kvl::idstring("t_a"));
                     EXPECT_EQ(e.body_b, kvl::idstring("@world"));
                     EXPECT_EQ(e.target_b, kvl::idstring("t_b"));
                     const float got[] = {e.twist_min,       e.twist_max,       e.plane_min,     e.plane_max,
                                          e.cone,            e.friction,        e.min_limit,     e.max_limit,
                                          e.min_restitution, e.max_restitution, e.min_angle,     e.max_angle,
                                          e.spring_constant, e.max_force,       e.target_angle,  e.damping,
                                          e.target_position, e.target_velocity, e.breaking_threshold, e.projection};
                     const float wanted[] = {-10, 15,  -5,  6,  20, 0.5f, -7, 8,    0.2f,  0.3f,
                                             -45, 60, 300, 400, 12, 9,    25, 3.5f, 1e4f, 2};
                     for (size_t i = 0; i < std::size(wanted); ++i)
                         EXPECT_FLOAT_EQ(got[i], wanted[i]) << i;
                 }},
        ReadCase{"flags are true only as \"true\"",
                 R"(<motor_hinge name="m" enable="false" free_spin="true" internal_collision="TRUE"/>)",
                 [](const Entry& e) {
                     EXPECT_FALSE(e.enabled);
                     EXPECT_TRUE(e.free_spin);
                     EXPECT_FALSE(e.internal_collision);
                 }},
        ReadCase{"a child element overrides its parent, in order",
                 R"(<powered_hinge name="p" spring_constant="5" damping="2">
                        <tune spring_constant="7"/><tune spring_constant="9" axis="vector:1 0 0"/>
                    </powered_hinge>)",
                 [](const Entry& e) {
                     EXPECT_FLOAT_EQ(e.spring_constant, 9);
                     EXPECT_FLOAT_EQ(e.damping, 2);
                     expect_vector(e.axis, 1, 0, 0);
                 }},
        ReadCase{"a vector of two numbers keeps the third",
                 R"(<hinge name="h" axis="vector:1 2" pivot="vector:3 4 5"/>)",
                 [](const Entry& e) {
                     expect_vector(e.axis, 1, 2, 1);
                     expect_vector(e.pivot, 3, 4, 5);
                 }},
        ReadCase{"unknown forms and missing objects keep the value",
                 R"(<hinge name="h" axis="bogus:1 2 3" twist_axis="0 0 1" pivot="position:nowhere"/>)",
                 [](const Entry& e) {
                     expect_vector(e.axis, 0, 0, 1);
                     expect_vector(e.twist_axis, 0, 1, 0);
                     expect_vector(e.pivot, 0, 0, 0);
                 }}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return "case" + std::to_string(info.index); });

} // namespace constraints_read_test
