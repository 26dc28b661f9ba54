#include "korvelx/render/rendering_environment.h"
#include "korvelx/render/rendering_environment_state.h"
#include "korvelx/script/binding/variant_map.h"

#include <gtest/gtest.h>

namespace {

int32_t two_techniques(kvl::idstring name) {
    if (name == kvl::idstring("default"))
        return 0;
    if (name == kvl::idstring("shadow_caster"))
        return 1;
    return -1;
}

struct Environment : ::testing::Test {
    Environment() { kvl::RenderingEnvironment::set_technique_indexer(&two_techniques); }
    ~Environment() override { kvl::RenderingEnvironment::set_technique_indexer(nullptr); }
    kvl::RenderingEnvironment environment{true};
};

TEST_F(Environment, StartsEmptyWithTheDefaultTechnique) {
    EXPECT_EQ(kvl::RenderingEnvironment::instance(), &environment);
    EXPECT_STREQ(environment.technique_name.c_str(), "default");
    EXPECT_EQ(environment.technique_index, 0);
    EXPECT_EQ(environment.ambient_color, 0u);
    EXPECT_EQ(environment.camera, nullptr);
    EXPECT_EQ(environment.viewport, nullptr);
    ASSERT_NE(environment.render_settings, nullptr);
    EXPECT_TRUE(environment.render_settings->empty());
    EXPECT_EQ(environment.capabilities, nullptr);
    EXPECT_TRUE(environment.threaded());
    EXPECT_FALSE(kvl::RenderingEnvironment(false).threaded());
}

TEST_F(Environment, SetTechniqueNumbersTheName) {
    const struct {
        const char* name;
        int32_t index;
    } cases[] = {{"shadow_caster", 1}, {"default", 0}, {"not_a_technique", -1}};
    for (const auto& c : cases) {
        environment.set_technique(kvl::idstring(c.name));
        EXPECT_STREQ(environment.technique_name.c_str(), c.name);
        EXPECT_EQ(environment.technique_index, c.index) << c.name;
    }
}

TEST_F(Environment, StateRestoresWordsOneToElevenOnly) {
    auto* camera = reinterpret_cast<kvl::Camera*>(0x10);
    auto* caster = reinterpret_cast<kvl::Light*>(0x20);
    environment.camera = camera;
    environment.global_shadow_caster = caster;
    environment.ambient_color = 0x80402010;
    kvl::RenderingEnvironmentState state;
    state.capture();

    environment.camera = nullptr;
    environment.global_shadow_caster = nullptr;
    environment.ambient_color = 0;
    environment.set_technique(kvl::idstring("shadow_caster"));
    auto* capabilities = new kvl::VariantMap;
    environment.capabilities = capabilities;
    kvl::VariantMap* settings = environment.render_settings;
    auto* configuration = reinterpret_cast<kvl::CustomShaderParameterSource*>(0x30);
    environment.global_material_configuration = configuration;
    state.apply();

    EXPECT_EQ(environment.camera, camera);
    EXPECT_EQ(environment.global_shadow_caster, caster);
    EXPECT_EQ(environment.ambient_color, 0x80402010u);
    EXPECT_STREQ(environment.technique_name.c_str(), "default");
    EXPECT_EQ(environment.technique_index, 0);
    EXPECT_EQ(environment.capabilities, capabilities);
    EXPECT_EQ(environment.render_settings, settings);
    EXPECT_EQ(environment.global_material_configuration, configuration);
    environment.capabilities = nullptr;
    delete capabilities;
}

} // namespace
