#include "animation/definitions/animatable_set.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

kvl::Node animatable_parsed(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

std::vector<std::string> animatable_err_lines(const kvl::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.channel == "ERR") {
            std::string text = line.text;
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            out.push_back(text);
        }
    return out;
}

const char* const animatable_hero_bones = R"(<animatable_set name="hero">
    <bone name="hips" root="true" alignment="true"/>
    <bone name="spine" alias="upper  torso"/>
    <bone name="head" alias="upper"/>
</animatable_set>)";

TEST(AnimatableSet, NamesAliasesRootAndAlignment) {
    kvl::LogCapture log;
    animation::AnimatableSet set;
    set.load(animatable_parsed(animatable_hero_bones));
    EXPECT_EQ(set.name(), kvl::idstring("hero"));
    ASSERT_EQ(set.count(), 3);
    EXPECT_EQ(set.name(1), kvl::idstring("spine"));
    EXPECT_TRUE(set.root(0));
    EXPECT_FALSE(set.root(1));
    EXPECT_EQ(set.alignment(), 0);
    EXPECT_EQ(set.indices(kvl::idstring("upper")), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(set.indices(kvl::idstring("torso")), (std::vector<int32_t>{1}));
    // Two blanks in a row make no empty alias.
    EXPECT_TRUE(set.indices(kvl::idstring("")).empty());
    EXPECT_TRUE(animatable_err_lines(log).empty());

    EXPECT_EQ(set.index(kvl::idstring("head")), 2);
    EXPECT_EQ(set.index(kvl::idstring("upper")), 1);
    EXPECT_EQ(set.index(kvl::idstring("tail")), -1);
    EXPECT_EQ(animatable_err_lines(log), (std::vector<std::string>{"[AnimatableSet] More than one bone named upper in hero",
                                                        "[AnimatableSet] No bone named tail in hero"}));
}

TEST(AnimatableSet, LaterAlignmentWinsMissingOnesAreLogged) {
    kvl::LogCapture log;
    animation::AnimatableSet moved;
    moved.load(animatable_parsed(R"(<animatable_set name="m"><b name="a" alignment="true"/><b name="b" alignment="true"/>
        <b name="c" alignment="yes"/></animatable_set>)"));
    EXPECT_EQ(moved.alignment(), 1);
    animation::AnimatableSet none;
    none.load(animatable_parsed(R"(<animatable_set name="n"><b name="a"/><b alias="x"/></animatable_set>)"));
    EXPECT_EQ(none.alignment(), -1);
    EXPECT_EQ(none.count(), 2);
    EXPECT_EQ(none.indices(kvl::idstring("x")), (std::vector<int32_t>{1}));
    EXPECT_EQ(animatable_err_lines(log), (std::vector<std::string>{"[XML] Required parameter name is missing from node b",
                                                        "[AnimatableSet] Animatable set n has no alignment bone."}));
}

TEST(AnimatableSet, DuplicateNameKeepsBothIndices) {
    kvl::LogCapture log;
    animation::AnimatableSet set;
    set.load(animatable_parsed(R"(<animatable_set name="d"><b name="a" alignment="true"/><b name="a"/></animatable_set>)"));
    EXPECT_EQ(set.indices(kvl::idstring("a")), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(set.index(kvl::idstring("a")), 0);
    EXPECT_EQ(set.primary_index(kvl::idstring("a")), 1);
}

struct AnimatableBlendCase {
    const char* children;
    std::vector<float> weights;
};

class BlendSetWeights : public ::testing::TestWithParam<AnimatableBlendCase> {};

TEST_P(BlendSetWeights, WeightsByNameAndAlias) {
    kvl::LogCapture log;
    animation::AnimatableSet set;
    set.load(animatable_parsed(animatable_hero_bones));
    animation::BlendSet blend(set);
    blend.load(animatable_parsed(std::string("<blend_set name=\"top\" animatable_set=\"hero\">") + GetParam().children +
                      "</blend_set>"));
    EXPECT_EQ(blend.name(), kvl::idstring("top"));
    EXPECT_EQ(blend.weights(), GetParam().weights);
}

INSTANTIATE_TEST_SUITE_P(
    AnimatableSet, BlendSetWeights,
    ::testing::Values(AnimatableBlendCase{R"(<blend alias="upper" weight="0.5"/>)", {0.0f, 0.5f, 0.5f}},
                      AnimatableBlendCase{R"(<blend name="head"/>)", {0.0f, 0.0f, 1.0f}},
                      AnimatableBlendCase{R"(<blend alias="upper" weight="0.5"/><blend name="spine" weight="0.25"/>)",
                                {0.0f, 0.25f, 0.5f}},
                      // The alias comes first, then the name, within one child.
                      AnimatableBlendCase{R"(<blend name="hips" alias="torso" weight="0.75"/>)", {0.75f, 0.75f, 0.0f}},
                      // An unknown name weights nothing (no bone 0 by accident).
                      AnimatableBlendCase{R"(<blend name="tail" alias="wings"/>)", {0.0f, 0.0f, 0.0f}},
                      // Weights that are no finite number are skipped.
                      AnimatableBlendCase{R"(<blend alias="upper" weight="inf"/>)", {0.0f, 0.0f, 0.0f}},
                      AnimatableBlendCase{R"(<blend name="head" weight="nan"/>)", {0.0f, 0.0f, 0.0f}},
                      AnimatableBlendCase{R"(<blend alias="upper" weight="0.5"/><blend name="spine" weight="1e39"/>)",
                                          {0.0f, 0.5f, 0.5f}},
                      AnimatableBlendCase{R"(<weight name="hips"/>)", {0.0f, 0.0f, 0.0f}}));

TEST(AnimatableSet, BlendSetsByNameOtherTagsLogged) {
    kvl::LogCapture log;
    animation::AnimatableSet set;
    set.load(animatable_parsed(animatable_hero_bones));
    auto blend = std::make_unique<animation::BlendSet>(set);
    blend->load(animatable_parsed(R"(<blend_set name="top"><blend name="head"/><mask name="spine"/></blend_set>)"));
    animation::BlendSet* first = blend.get();
    set.add_blend_set(std::move(blend));
    EXPECT_EQ(set.blend_set(kvl::idstring("top")), first);
    EXPECT_EQ(set.blend_set(kvl::idstring("legs")), nullptr);
    // A redefinition replaces the name; the first stays readable for whoever holds it.
    auto again = std::make_unique<animation::BlendSet>(set);
    again->load(animatable_parsed(R"(<blend_set name="top"><blend name="spine"/></blend_set>)"));
    animation::BlendSet* second = again.get();
    set.add_blend_set(std::move(again));
    EXPECT_EQ(set.blend_set(kvl::idstring("top")), second);
    EXPECT_EQ(first->weight(2), 1.0f);
    EXPECT_EQ(animatable_err_lines(log), (std::vector<std::string>{"[BlendSet] Unknown tag mask in blendset top",
                                                        "[Map] Could not find legs -- no such blend set"}));
}

} // namespace
