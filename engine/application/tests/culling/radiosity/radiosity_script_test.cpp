// The globals "RadiosityGenerator" and "LightmapManager" as a game's scripts
// see them, on llvmpipe with the quad of the allocation tests (texels 4 to
// 11 of a 16 x 16 lightmap) 100 above the origin and a second quad beside it.
#include "radiosity_gl_fixture.h"

#include "application/application.h"
#include "culling/radiosity/lightmap_manager.h"

#include "korvelx/utility/log.h"

namespace radiosity_script_test {

using kvl_test::SceneMesh;
using kvl_test::SceneShape;

const std::vector<float> quad_uvs = {0.25f, -0.75f, 0.75f, -0.75f, 0.75f, -0.25f, 0.25f, -0.25f};

class RadiosityScriptTest : public kvl_test::RadiosityGLFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        SceneMesh quad{"quad", SceneShape::PLANE, 40.0f, {0, 0, 100}, 0};
        quad.uvs = quad_uvs;
        SceneMesh other{"other", SceneShape::PLANE, 40.0f, {100, 0, 100}, 0};
        other.uvs = quad_uvs;
        start_game({quad, other});
        ASSERT_EQ(run("quad = Sample:get_object('quad') other = Sample:get_object('other') return quad ~= nil"),
                  "true");
    }

    // The chunk's answer and the lines of the channel it wrote.
    std::string run_logged(const std::string& lua, const char* channel, std::string& lines) {
        kvl::LogCapture log;
        const std::string answer = run(lua);
        lines.clear();
        for (const kvl::LogCapture::Line& line : log.lines())
            if (line.channel == channel)
                lines += line.text + (line.text.empty() || line.text.back() != '\n' ? "\n" : "");
        return answer;
    }

    LightmapManager::Lightmap& lightmap(size_t index) {
        return *application->lightmap_manager()->lightmaps().at(index);
    }
    kvl::Vector3 vector_of(size_t index, const char* name) {
        return lightmap(index).shader_parameters.vector(kvl::idstring(name));
    }
};

TEST_F(RadiosityScriptTest, TheGeneratorsMethodsAnswerAsTheirTableSays) {
    EXPECT_EQ(run("return tostring(RadiosityGenerator):sub(1, 20)"), "[RadiosityGenerator ");
    EXPECT_EQ(run("return RadiosityGenerator:alive()"), "true");
    EXPECT_EQ(run("return RadiosityGenerator:num_patches() .. ' ' .. RadiosityGenerator:start_patch() .. ' ' .. "
                  "RadiosityGenerator:end_patch() .. ' ' .. RadiosityGenerator:num_models()"),
              "0 0 -1 0");
    EXPECT_EQ(run("local before = RadiosityGenerator:super_sample_mode() RadiosityGenerator:set_super_sample_mode(true) "
                  "return tostring(before) .. ' ' .. tostring(RadiosityGenerator:super_sample_mode())"),
              "false true");
    RadiosityGenerator& generator = *application->radiosity_generator();
    run("RadiosityGenerator:set_renderer('hemicube') RadiosityGenerator:set_render_resolution(16)");
    ASSERT_NE(generator.renderer(), nullptr);
    EXPECT_EQ(generator.render_resolution(), 16);
    run("RadiosityGenerator:set_renderer('fisheye')");
    EXPECT_EQ(generator.renderer(), nullptr);
    EXPECT_EQ(generator.render_resolution(), 16);
    run("RadiosityGenerator:set_render_template('reciever', 'plain') RadiosityGenerator:set_ignore_materials(true) "
        "RadiosityGenerator:debug_show_sample_points(true) RadiosityGenerator:show_progress(true)");
    EXPECT_EQ(generator.render_templates().at(kvl::idstring("reciever")), kvl::idstring("plain"));
    EXPECT_TRUE(generator.ignore_materials());
    EXPECT_TRUE(generator.debug_show_sample_points());
    EXPECT_TRUE(generator.show_progress());

    std::string lines;
    EXPECT_EQ(run_logged("return RadiosityGenerator:set_effect('accumulator', 'sum') == nil", "WRN", lines), "true");
    EXPECT_EQ(lines, "[RadiosityGenerator::set_effect] Unknown effect: sum\n");
    struct Case {
        const char* call;
        const char* line;
    } refused[] = {
        {"render_patch(5, 5, 0)", "No patches to render. start_index: 5 end_index: 5\n"},
        {"render_patch(0, 3, 0)", "[RadiosityGenerator::render_patch] Patches 0 to 3 are out of range: there are 0.\n"},
        {"render_patch(-1, 0, 0)", "[RadiosityGenerator::render_patch] Patches -1 to 0 are out of range: there are 0.\n"},
        {"setup_model(-1, true)", "[RadiosityGenerator::setup_model] Cant setup model index: -1 is out of range. \n"},
        {"save_intermediate_model(0, 'x')", "[RadiosityGenerator::save_intermediate_model] Model index: 0 is out of range.\n"},
    };
    for (const Case& c : refused) {
        run_logged(std::string("RadiosityGenerator:") + c.call, "ERR", lines);
        EXPECT_EQ(lines, c.line) << c.call;
    }
    EXPECT_NE(run("RadiosityGenerator:set_render_resolution(0)").find("error: "), std::string::npos);
    EXPECT_NE(run("RadiosityGenerator:render_patch(0 / 0, 1, 0)").find("must be a finite integer"), std::string::npos);
    EXPECT_NE(run("RadiosityGenerator.num_patches(nil)").find("error: "), std::string::npos);
}

TEST_F(RadiosityScriptTest, RegisteredModelsGetTheirLightmapsFromTheGenerator) {
    EXPECT_EQ(run("LightmapManager:add_model(7, quad, 0, 16, 16, 0.8, 0, false) "
                  "LightmapManager:add_model(8, 'not a model', 0, 16, 16, 0.8, 0, false) "
                  "LightmapManager:add_model(9, other, 0, 16, 16, 0.5, 2, true, true) "
                  "return LightmapManager:allocate_lightmaps(true)"),
              "true");
    ASSERT_EQ(application->lightmap_manager()->lightmaps().size(), 2u);
    EXPECT_FALSE(lightmap(0).exclusive);
    EXPECT_TRUE(lightmap(1).exclusive);
    EXPECT_EQ(lightmap(1).excluded_models, kvl::idstring(""));
    EXPECT_EQ(lightmap(1).included_models, kvl::idstring(""));
    EXPECT_EQ(run("return RadiosityGenerator:num_models() .. ' ' .. RadiosityGenerator:num_patches()"), "2 128");
    RadiosityGenerator& generator = *application->radiosity_generator();
    EXPECT_EQ(lightmap(0).texture, &generator.receivers()[0]->lightmap);
    EXPECT_EQ(generator.receivers()[1]->emission, 2.0f);
    EXPECT_EQ(generator.exclusive_models(), std::vector<kvl::idstring>{kvl::idstring("other")});
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(vector_of(i, "lightmap_scale").x, 1.0f);
        EXPECT_EQ(vector_of(i, "lightmap_scale").y, 1.0f);
        EXPECT_EQ(vector_of(i, "lightmap_offset").x, 0.0f);
    }

    // A pass over every patch runs, however little the device reduces here.
    std::string lines;
    run_logged("RadiosityGenerator:set_renderer('hemicube') RadiosityGenerator:set_render_resolution(8) "
               "RadiosityGenerator:render_patch(0, RadiosityGenerator:num_patches(), 0)",
               "ERR", lines);
    EXPECT_EQ(lines, "");

    run("LightmapManager:save('out', 2)");
    EXPECT_EQ(read("out/lightmap_positions.xml"), "<lightmaps>\n"
                                                  "\t<lightmap name=\"7_quad\" position=\"0 0 100\"/>\n"
                                                  "\t<lightmap name=\"9_other\" position=\"100 0 100\"/>\n"
                                                  "</lightmaps>\n");
    const std::string targa = read("out/7_quad.tga");
    ASSERT_GT(targa.size(), 18u);
    EXPECT_EQ(uint8_t(targa[12]), 16);
    EXPECT_EQ(uint8_t(targa[14]), 16);

    run("LightmapManager:reset()");
    EXPECT_EQ(lightmap(0).shader_parameters.texture(kvl::idstring("lightmap_texture")), nullptr);
    EXPECT_EQ(vector_of(0, "lightmap_scale").x, 1.0f);
    run("LightmapManager:save('empty', 0)");
    EXPECT_EQ(read("empty/lightmap_positions.xml"), "<lightmaps>\n</lightmaps>\n");
    EXPECT_EQ(read("empty/7_quad.tga"), "<absent>");

    // Nothing in the cache by these names: one line per lightmap still without.
    run_logged("LightmapManager:append_load('ignored')", "WRN", lines);
    EXPECT_EQ(lines, "[LightmapManager] Failed loading lightmap for model: 7_quad\n"
                     "[LightmapManager] Failed loading lightmap for model: 9_other\n");
    EXPECT_NE(application->lightmap_manager()->texture_handles(), nullptr);

    run("LightmapManager:hard_reset()");
    EXPECT_TRUE(application->lightmap_manager()->lightmaps().empty());
    EXPECT_FALSE(kvl::StaticCustomSPSet<LightmapManager::Lightmap::CustomSP>::index_exists());
}

TEST_F(RadiosityScriptTest, ARefusedReceiverEndsTheAllocation) {
    std::string lines;
    EXPECT_EQ(run_logged("LightmapManager:add_model(1, quad, 0, 16, 16, 0.8, 0, false) "
                         "LightmapManager:add_model(2, other, 1, 16, 16, 0.8, 0, false) "
                         "LightmapManager:add_model(3, quad, 0, 16, 16, 0.8, 0, false) "
                         "return LightmapManager:allocate_lightmaps(true)",
                         "ERR", lines),
              "false");
    EXPECT_EQ(lines, "[RadiosityGenerator] Model is lacking unwrapped uv-coordinate channel.\n"
                     "[RadiosityGenerator] Failed setting up model: other as reciever.\n"
                     "[LightmapManager::allocate_lightmaps] Failed adding model: other to radiostiy generator. \n");
    EXPECT_NE(lightmap(0).texture, nullptr);
    EXPECT_EQ(lightmap(1).texture, nullptr);
    EXPECT_EQ(lightmap(2).texture, nullptr);
}

} // namespace radiosity_script_test
