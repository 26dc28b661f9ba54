// Dynamic branches: the criteria text, the comparison with the render
// settings and capabilities (same kind, same value), and the part each
// render runs.
#include "texgen_fixture.h"

#include "texgen/modifier_branch.h"

#include "korvelx/script/binding/variant_map.h"

#include <gtest/gtest.h>

namespace {
namespace texgen_branch_test {

using kvl::idstring;
using kvl::Variant;
using texgen_test::modifier_runs;

TEST(ModifierBranchCriteria, TermsNamesAndValues) {
    struct Case {
        const char* text;
        std::vector<std::pair<const char*, Variant>> expected;
    };
    const Case cases[] = {
        {"quality=2|bloom", {{"quality", Variant(2.0f)}, {"bloom", Variant(true)}}},
        {"a=0.5x", {{"a", Variant(0.5f)}}},
        {"a=-1|b=.5", {{"a", Variant("-1")}, {"b", Variant(".5")}}},
        {"a=true|b=false|c=text", {{"a", Variant(true)}, {"b", Variant(false)}, {"c", Variant("text")}}},
        {"a=|b|c=d=e", {{"a", Variant(true)}, {"b", Variant(true)}, {"c", Variant(true)}}},
        {"||a==1||", {{"a", Variant(1.0f)}}},
        {"==|", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<tg::BranchCriterion> parsed = tg::parse_branch_criteria(c.text);
        ASSERT_EQ(parsed.size(), c.expected.size());
        for (size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_EQ(parsed[i].name, idstring(c.expected[i].first));
            EXPECT_TRUE(parsed[i].expected == c.expected[i].second) << i;
            EXPECT_EQ(parsed[i].expected.tag(), c.expected[i].second.tag()) << i;
        }
    }
}

TEST(ModifierBranchCriteria, AValueMatchesOnlyOfItsOwnKind) {
    kvl::VariantMap settings;
    settings[idstring("number")] = Variant(2.0f);
    settings[idstring("integer")] = Variant(int32_t(2));
    settings[idstring("text")] = Variant("2");
    settings[idstring("minus")] = Variant("-1");
    settings[idstring("flag")] = Variant(true);
    settings[idstring("off")] = Variant(false);
    const std::pair<const char*, bool> cases[] = {
        {"number=2|flag", true},  {"number=2.0", true},   {"integer=2", false}, {"text=2", false},
        {"minus=-1", true},       {"flag=true", true},    {"off", false},       {"off=false", true},
        {"absent", false},        {"number=2|absent", false}, {"", true},
    };
    for (const auto& [text, holds] : cases)
        EXPECT_EQ(tg::branch_criteria_hold(tg::parse_branch_criteria(text), &settings), holds) << text;
    EXPECT_FALSE(tg::branch_criteria_hold(tg::parse_branch_criteria("flag"), nullptr));
}

const char* const branch_text = R"(<t><effect name="e">
  <defined render_settings="quality=2" render_caps="fast" scriptable="branch">
    <fill label="first" visible="false" scriptable="first"/>
    <else/>
    <fill label="second" scriptable="second"/>
  </defined>
  <ndefined render_settings="quality=2"><fill label="n first"/><else/><fill label="n second"/></ndefined>
  <defined render_caps="fast"><fill label="no else"/></defined>
</effect></t>)";

TEST(ModifierBranch, EachRenderRunsThePartTheCriteriaChoose) {
    texgen_test::GeneratorWorld world;
    ASSERT_NE(world.environment.render_settings, nullptr) << "the environment makes its own";
    kvl::VariantMap capabilities;
    world.environment.capabilities = &capabilities;
    auto generator = texgen_test::loaded_generator(branch_text);
    tg::TextureEffectInstanceInterface* script = generator->create_effect_instance(idstring("e"), {});
    ASSERT_NE(script, nullptr);
    // Children of both parts reach scripts, the branch itself too.
    for (const char* name : {"branch", "first", "second"})
        EXPECT_NE(script->modifier(idstring(name)), nullptr) << name;

    struct Case {
        const char* name;
        Variant quality;
        bool fast;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {"every criterion holds", Variant(2.0f), true, {"first", "n second", "no else"}},
        {"a setting fails", Variant(3.0f), true, {"second", "n first", "no else"}},
        {"a capability fails", Variant(2.0f), false, {"second", "n second"}},
        {"an integer setting", Variant(int32_t(2)), true, {"second", "n first", "no else"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (*world.environment.render_settings)[idstring("quality")] = c.quality;
        capabilities[idstring("fast")] = Variant(c.fast);
        modifier_runs().clear();
        generator->render(world.device, {script});
        EXPECT_EQ(modifier_runs(), c.runs);
    }
    // The branch's own flag decides at top level.
    script->modifier(idstring("branch"))->set_visibility(false);
    modifier_runs().clear();
    generator->render(world.device, {script});
    EXPECT_EQ(modifier_runs(), (std::vector<std::string>{"n first", "no else"})) << "the integer setting stays";
}

} // namespace texgen_branch_test
} // namespace
