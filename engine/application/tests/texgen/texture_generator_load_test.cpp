// Definition files: filters merged by name, targets and effects in document
// order (an effect sees only the targets read before it), the static
// conditions, dropped elements and the mixed-branching error.
#include "texgen_fixture.h"

#include "texgen/effect_definition.h"
#include "texgen/modifier_branch.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

namespace {
namespace texgen_load_test {

using kvl::idstring;
using texgen_test::record_labels;

const char* const definition_text = R"(<texture_generator>
  <filters>
    <filter name="blur">
      <render_template name="blur_a"/>
      <sample x_offset="-1" y_offset="0" weight="0.25"/>
      <sample x_offset="1" y_offset="0" weight="0.25"/>
    </filter>
    <filter><sample x_offset="5" y_offset="5" weight="1"/></filter>
    <filter name="blur">
      <render_template name="blur_b"/>
      <render_template/>
      <sample x_offset="0" y_offset="2" weight="0.5"/>
      <sample x_offset="1" y_offset="1"/>
    </filter>
    <filter name="plain"/>
  </filters>
  <render_targets>
    <render_target name="early" width="16" height="16" format="A8R8G8B8"/>
    <defined platform="PS3 WIN32"><render_target name="platform_list" width="8" height="8"/></defined>
    <defined renderer="DX9 x"><render_target name="renderer_phrase" width="8" height="8"/></defined>
    <ndefined renderer="DX9">
      <render_target name="not_dx9" width="8" height="8"/>
      <else/>
      <render_target name="else_of_ndefined" width="8" height="8"/>
    </ndefined>
  </render_targets>
  <effect name="first">
    <render_target name="own" width="4" height="4"/>
    <fill label="a" dst="early"/>
    <copy label="rejected"/>
    <unknown_kind label="no factory"/>
    <defined platform="PS3"><fill label="ps3 only"/></defined>
    <ndefined platform="PS3"><fill label="not ps3"/><else/><fill label="else of not ps3"/></ndefined>
    <defined platform="PS3" renderer="DX9"><fill label="platform decides"/></defined>
    <copy label="b" src="own"/>
  </effect>
  <render_targets><render_target name="late" width="2" height="2"/></render_targets>
  <effect name="second"><fill label="c"/></effect>
  <effect name="first"><fill label="duplicate"/></effect>
  <effect><fill label="nameless"/></effect>
  <unknown_root_child/>
</texture_generator>)";

TEST(TextureGeneratorLoad, FiltersTargetsAndEffectsInDocumentOrder) {
    texgen_test::GeneratorWorld world;
    auto generator = texgen_test::loaded_generator(definition_text);

    // Filters: one per name, samples of both elements in order, the last template.
    ASSERT_EQ(generator->filters().size(), 2u);
    const tg::FilterDefinition* blur = generator->find_filter(idstring("blur"));
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->render_template, idstring("blur_b"));
    const std::vector<kvl::Vector3> samples = {{-1, 0, 0.25f}, {1, 0, 0.25f}, {0, 2, 0.5f}};
    EXPECT_EQ(blur->samples, samples);
    const tg::FilterDefinition* plain = generator->find_filter(idstring("plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->render_template.empty());
    EXPECT_TRUE(plain->samples.empty());

    // The generator's targets: the device's buffers and what the conditions kept.
    const auto& targets = generator->render_targets();
    EXPECT_EQ(targets.at(idstring("back_buffer")), &world.device.back);
    EXPECT_EQ(targets.at(idstring("back_buffer_copy")), &world.device.back);
    EXPECT_EQ(targets.at(idstring("depth_buffer")), &world.device.depth);
    for (const char* kept : {"early", "platform_list", "else_of_ndefined", "late"})
        EXPECT_NE(generator->render_target(idstring(kept)), nullptr) << kept;
    for (const char* dropped : {"renderer_phrase", "not_dx9", "own"})
        EXPECT_EQ(generator->render_target(idstring(dropped)), nullptr) << dropped;

    // Effects: the first of a name, none without one.
    ASSERT_EQ(generator->effects().size(), 2u);
    const tg::EffectDefinition& first = *generator->effects().at(idstring("first"));
    EXPECT_EQ(record_labels(first.modifiers()), (std::vector<std::string>{"a", "not ps3", "b"}));
    EXPECT_EQ(first.render_targets().count(idstring("early")), 1u);
    EXPECT_EQ(first.render_targets().count(idstring("own")), 1u);
    EXPECT_EQ(first.render_targets().count(idstring("late")), 0u) << "read after the effect";
    const tg::EffectDefinition& second = *generator->effects().at(idstring("second"));
    EXPECT_EQ(record_labels(second.modifiers()), (std::vector<std::string>{"c"}));
    EXPECT_EQ(second.render_targets().count(idstring("late")), 1u);
    EXPECT_EQ(second.render_targets().count(idstring("own")), 0u);

    // The records resolve through the effect's own map.
    tg::TextureEffectInstanceInterface* script =
        generator->create_effect_instance(idstring("first"), tg::EffectInstanceSetup{});
    ASSERT_NE(script, nullptr);
    const tg::EffectInstance& instance = *generator->instances().front();
    EXPECT_EQ(instance.modifiers()[0]->destination(), generator->render_target(idstring("early")));
    EXPECT_EQ(generator->create_effect_instance(idstring("nameless"), tg::EffectInstanceSetup{}), nullptr);
}

TEST(TextureGeneratorLoad, TheBuiltInTagsAreRegisteredInOrderAndAFirstRegistrationStays) {
    texgen_test::GeneratorWorld world;
    tg::TextureGenerator generator;
    const char* const built_in[] = {"texture_filter", "combiner", "model", "deferred_shading", "shadow_mapper"};
    ASSERT_EQ(tg::built_in_modifier_kinds().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(tg::built_in_modifier_kinds()[i].first, built_in[i]);
        EXPECT_EQ(generator.modifier_factories().count(idstring(built_in[i])), 1u) << built_in[i];
    }
    texgen_test::register_fixture_kinds(generator);
    const tg::ModifierFactory fill = generator.modifier_factories().at(idstring("fill"));
    generator.register_modifier(idstring("fill"), generator.modifier_factories().at(idstring("copy")));
    EXPECT_EQ(generator.modifier_factories().at(idstring("fill")), fill);
}

TEST(TextureGeneratorLoad, StaticAndDynamicCriteriaOnOneElementStopTheLoad) {
    texgen_test::GeneratorWorld world;
    for (const char* attributes : {R"(platform="WIN32" render_settings="a=1")", R"(renderer="DX9" render_caps="b")"}) {
        SCOPED_TRACE(attributes);
        tg::TextureGenerator generator;
        texgen_test::register_fixture_kinds(generator);
        const kvl::Node root = texgen_test::definition(std::string("<t><effect name=\"e\"><ndefined ") + attributes +
                                                       "><fill/></ndefined></effect></t>");
        try {
            generator.load(root, idstring("mixed.xml"));
            ADD_FAILURE() << "loaded";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_EQ(std::string(error.what()),
                      "texture_generator:1131 (!node.has_parameter(ID(platform))) && "
                      "(!node.has_parameter(ID(renderer))) static & dynamic branching not allowed within the same "
                      "define/ndefine node");
        }
    }
}

TEST(TextureGeneratorLoad, DynamicBranchesKeepBothPartsWithTheirCriteria) {
    texgen_test::GeneratorWorld world;
    auto generator = texgen_test::loaded_generator(R"(<t><effect name="e">
        <fill label="before"/>
        <defined render_settings="quality=2|bloom" scriptable="branch">
          <fill label="high"/>
          <defined platform="PS3"><fill label="static inside"/><else/><fill label="static else"/></defined>
          <else/>
          <ndefined render_caps="fast"><fill label="slow"/></ndefined>
        </defined>
        <fill label="after"/>
      </effect></t>)");
    const auto& records = generator->effects().at(idstring("e"))->modifiers();
    ASSERT_EQ(record_labels(records), (std::vector<std::string>{"before", "branch", "after"}));
    auto* branch = dynamic_cast<tg::ModifierBranchParameters*>(records[1].get());
    ASSERT_NE(branch, nullptr);
    EXPECT_TRUE(branch->defined);
    EXPECT_EQ(branch->scriptable, idstring("branch"));
    ASSERT_EQ(branch->settings_criteria.size(), 2u);
    EXPECT_TRUE(branch->caps_criteria.empty());
    EXPECT_EQ(record_labels(branch->first_list), (std::vector<std::string>{"high", "static else"}));
    ASSERT_EQ(record_labels(branch->second_list), (std::vector<std::string>{"branch"}));
    auto* inner = dynamic_cast<tg::ModifierBranchParameters*>(branch->second_list[0].get());
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->defined);
    EXPECT_EQ(record_labels(inner->first_list), (std::vector<std::string>{"slow"}));
    EXPECT_TRUE(inner->second_list.empty());
}


TEST(TextureGeneratorLoad, ASampleThatIsNoFiniteNumberIsDroppedWithAnErrorNamingTheFile) {
    texgen_test::GeneratorWorld world;
    kvl::LogCapture log;
    auto generator = texgen_test::loaded_generator(R"(<t><filters><filter name="f">
        <sample x_offset="nan" y_offset="0" weight="1"/>
        <sample x_offset="1" y_offset="1e999" weight="1"/>
        <sample x_offset="1" y_offset="2" weight="0.5"/>
      </filter></filters></t>)");
    const std::vector<kvl::Vector3> kept = {{1, 2, 0.5f}};
    EXPECT_EQ(generator->find_filter(idstring("f"))->samples, kept);
    std::vector<std::string> errors;
    for (const kvl::LogCapture::Line& line : log.lines())
        if (line.channel == "ERR")
            errors.push_back(line.text);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("fixture.xml"), std::string::npos) << errors[0];
}

} // namespace texgen_load_test
} // namespace
