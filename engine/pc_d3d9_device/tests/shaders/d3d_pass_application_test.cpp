// Applying passes on llvmpipe: the states a pass sets, which item's state variables a
// pass takes, entries without effect, and layers the shader has no technique for.
#include "d3d_shader_fixture.h"

namespace {

using namespace d3d9;
using kvl::idstring;
using kvl::wd3d::D3DShader;
using kvl::wd3d::testing::D3DShaderTest;
using kvl::wd3d::testing::shader_flat_pixel_code;
using kvl::wd3d::testing::shader_quad_vertex_code;
using kvl::wd3d::testing::ShaderTestItem;
using kvl_test::ShaderLibraryFile;
using kvl_test::ShaderPassRecord;
using kvl::wd3d::testing::green;
using kvl::wd3d::testing::red;

class PassApplicationTest : public D3DShaderTest {
protected:
    // Loads a library of one shader "s" whose "default" technique has the passes.
    D3DShader& load_shader(const std::vector<ShaderPassRecord>& passes) {
        ShaderLibraryFile file;
        std::vector<uint32_t> ids;
        for (const ShaderPassRecord& pass : passes)
            ids.push_back(file.add_pass(pass));
        file.add_entry("s", file.add_shader({{{"default", ids}}}));
        write_library("lib", file);
        manager().load_library("lib");
        D3DShader* shader = mapped_shader("s");
        EXPECT_NE(shader, nullptr);
        return *shader;
    }

    static ShaderPassRecord pass_of(const std::string& pixel_code) {
        ShaderPassRecord pass;
        pass.vertex_code = shader_quad_vertex_code;
        pass.pixel_code = pixel_code;
        return pass;
    }
};

TEST_F(PassApplicationTest, APassSetsItsStatesShadersAndTextureCoordinates) {
    ShaderPassRecord pass = pass_of(shader_flat_pixel_code("0.0, 1.0, 0.0, 1.0"));
    pass.render_states = {{D3DRS_CULLMODE, 0, D3DCULL_NONE, ""}, {D3DRS_ZENABLE, 0, 0, ""}};
    pass.samplers = {{2, {{D3DSAMP_MAGFILTER, 0, D3DTEXF_POINT, ""}}}};
    D3DShader& shader = load_shader({pass});
    device->state_shadow().set_texture_stage_state(3, D3DTSS_TEXCOORDINDEX, 0);
    flush_pass_states(*device);

    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(shader, nullptr), green));
    EXPECT_EQ(render_state(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(render_state(D3DRS_ZENABLE), 0u);
    DWORD value = 0;
    device->device()->GetSamplerState(2, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_POINT));
    device->device()->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, 3u);
    const auto* applied = shader.find_pass(idstring("default"), 0);
    EXPECT_EQ(device->bound_state().pass, applied);
    EXPECT_EQ(device->bound_state().vertex_shader, applied->vertex_shader->shader());
    EXPECT_EQ(device->bound_state().pixel_shader, applied->pixel_shader->shader());
}

TEST_F(PassApplicationTest, ItemsInARowWithOnePassShareTheFirstItemsStateVariables) {
    ShaderPassRecord pass = pass_of(shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0"));
    pass.render_states = {{D3DRS_CULLMODE, 1, 0, "cull"}};
    pass.samplers = {{0, {{D3DSAMP_MINFILTER, 1, 0, "filter"}}}};
    D3DShader& shader = load_shader({pass});
    ShaderTestItem first, second;
    first.variables.states = {{idstring("cull"), D3DCULL_NONE}, {idstring("filter"), D3DTEXF_POINT}};
    second.variables.states = {{idstring("cull"), D3DCULL_CCW}, {idstring("filter"), D3DTEXF_ANISOTROPIC}};

    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(shader, &first), red));
    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(shader, &second), red)) << "drawn with no culling";
    EXPECT_EQ(render_state(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    DWORD filter = 0;
    device->device()->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, DWORD(D3DTEXF_POINT));

    // Another pass in between: the next item's values count again.
    device->bound_state().pass = nullptr;
    device->bound_state().pixel_shader_object = nullptr;
    draw_quad(shader, &second);
    EXPECT_EQ(render_state(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    device->device()->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, DWORD(D3DTEXF_ANISOTROPIC));
}

TEST_F(PassApplicationTest, EntriesOfOtherKindsAndItemsWithoutVariablesChangeNothing) {
    ShaderPassRecord pass = pass_of(shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0"));
    pass.render_states = {{D3DRS_CULLMODE, 2, 0, "cull"}, {D3DRS_ZENABLE, 7, 0, "cull"}};
    D3DShader& shader = load_shader({pass});
    const DWORD cull = render_state(D3DRS_CULLMODE);
    const DWORD z = render_state(D3DRS_ZENABLE);
    ShaderTestItem item;
    item.variables.states = {{idstring("cull"), D3DCULL_NONE}};
    draw_quad(shader, &item);
    EXPECT_EQ(render_state(D3DRS_CULLMODE), cull);
    EXPECT_EQ(render_state(D3DRS_ZENABLE), z);

    // A kind-1 entry for an item that has no custom variables is passed over.
    ShaderPassRecord variable_pass = pass_of(shader_flat_pixel_code("0.0, 1.0, 0.0, 1.0"));
    variable_pass.render_states = {{D3DRS_CULLMODE, 1, 0, "cull"}};
    manager().unload_all();
    D3DShader& second = load_shader({variable_pass});
    draw_quad(second, nullptr);
    EXPECT_EQ(render_state(D3DRS_CULLMODE), cull);
}

TEST_F(PassApplicationTest, ALayerWithoutATechniqueOfItsNameDrawsNothing) {
    D3DShader& shader = load_shader({pass_of(shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0"))});
    EXPECT_EQ(shader.pass_count(idstring("shadow_caster")), 0u);
    EXPECT_EQ(kvl::wd3d::apply_shader_pass(*device, nullptr, shader, 0, idstring("shadow_caster"), nullptr), nullptr);
    EXPECT_EQ(draw_quad(shader, nullptr, "shadow_caster"), clear_colour);
    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(shader, nullptr, "default"), red));
}

TEST_F(PassApplicationTest, PassesDrawInOrder) {
    ShaderPassRecord under = pass_of(shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0"));
    ShaderPassRecord over = pass_of(shader_flat_pixel_code("0.0, 1.0, 0.0, 1.0"));
    over.render_states = {{D3DRS_ZENABLE, 0, 0, ""}};
    under.render_states = {{D3DRS_ZENABLE, 0, 0, ""}};
    D3DShader& shader = load_shader({under, over});
    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(shader, nullptr), green));
    EXPECT_EQ(device->bound_state().pass, shader.find_pass(idstring("default"), 1));
}

// The device skips binding what it last bound: a shader or pass freed with its library
// and made again at the same address must not pass for the one bound before.
TEST_F(PassApplicationTest, AnUnloadedLibrarysPassAndShadersAreBoundNoLonger) {
    D3DShader& first = load_shader({pass_of(shader_flat_pixel_code("0.0, 1.0, 0.0, 1.0"))});
    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(first, nullptr), green));
    ASSERT_NE(device->bound_state().pass, nullptr);
    manager().unload_library("lib");
    const kvl::wd3d::D3DBoundStateCache& bound = device->bound_state();
    EXPECT_EQ(bound.pass, nullptr);
    EXPECT_EQ(bound.pixel_shader_object, nullptr);
    EXPECT_EQ(bound.vertex_shader, nullptr);
    EXPECT_EQ(bound.pixel_shader, nullptr);

    D3DShader& again = load_shader({pass_of(shader_flat_pixel_code("0.0, 1.0, 0.0, 1.0"))});
    EXPECT_TRUE(kvl::wd3d::testing::shader_near_colour(draw_quad(again, nullptr), green));
}

} // namespace
