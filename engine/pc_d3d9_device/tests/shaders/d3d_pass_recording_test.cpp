// Applying passes on the recording twin: what reaches Direct3D for items drawn in a row,
// entries without effect, and layers without a technique of their name.
#include "d3d_shader_fixture.h"

namespace {

using namespace d3d9;
using kvl::idstring;
using kvl::wd3d::apply_shader_pass;
using kvl::wd3d::D3DShader;
using kvl::wd3d::flush_pass_states;
using kvl::wd3d::testing::shader_flat_pixel_code;
using kvl::wd3d::testing::shader_quad_vertex_code;
using kvl::wd3d::testing::ShaderTestItem;
using kvl_test::ShaderLibraryFile;
using kvl_test::ShaderPassRecord;

class PassRecordingTest : public kvl::wd3d::testing::D3DShaderTest {
protected:
    void SetUp() override {
        engine = std::make_unique<kvl::Korvel>();
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.path()));
        make_device(true);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            D3DDECL_END(),
        };
        device->device()->CreateVertexDeclaration(elements, &declaration);
    }
    void TearDown() override {
        if (declaration)
            declaration->Release();
        D3DShaderTest::TearDown();
    }

    D3DShader& load(const ShaderPassRecord& pass, const char* technique = "default") {
        ShaderLibraryFile file;
        file.add_entry("s", file.add_shader({{{technique, {file.add_pass(pass)}}}}));
        write_library("lib", file);
        manager().load_library("lib");
        D3DShader* shader = mapped_shader("s");
        EXPECT_NE(shader, nullptr);
        return *shader;
    }

    IDirect3DVertexDeclaration9* declaration = nullptr;
};

TEST_F(PassRecordingTest, ItemsInARowSendThePassOnceWithTheFirstItemsStates) {
    ShaderPassRecord pass;
    pass.vertex_code = shader_quad_vertex_code;
    pass.pixel_code = shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0");
    pass.render_states = {{D3DRS_CULLMODE, 1, 0, "cull"}, {D3DRS_ZENABLE, 2, 0, "cull"}};
    pass.samplers = {{1, {{D3DSAMP_MAGFILTER, 1, 0, "filter"}}}};
    D3DShader& shader = load(pass);
    ShaderTestItem first, second;
    first.variables.states = {{idstring("cull"), D3DCULL_NONE}, {idstring("filter"), D3DTEXF_POINT}};
    second.variables.states = {{idstring("cull"), D3DCULL_CCW}, {idstring("filter"), D3DTEXF_ANISOTROPIC}};

    recording->clear_calls();
    for (ShaderTestItem* item : {&first, &second}) {
        ASSERT_NE(apply_shader_pass(*device, item, shader, 0, idstring("default"), declaration), nullptr);
        flush_pass_states(*device);
        device->device()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
    EXPECT_EQ(sent("SetRenderState"), std::vector<std::string>{"SetRenderState(22, 1)"});
    EXPECT_EQ(sent("SetSamplerState"), std::vector<std::string>{"SetSamplerState(1, 5, 1)"});
    EXPECT_EQ(sent("SetPixelShader").size(), 1u);
    EXPECT_EQ(sent("SetVertexShader").size(), 1u);
    EXPECT_EQ(sent("SetVertexDeclaration").size(), 1u);
    EXPECT_EQ(sent("DrawPrimitive").size(), 2u);
    // The pixel shader goes to the device before the vertex shader, both before the draw.
    const auto calls = recording->calls();
    auto position = [&](const std::string& name) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].find("." + name + "(") != std::string::npos)
                return i;
        return calls.size();
    };
    EXPECT_LT(position("SetPixelShader"), position("SetVertexDeclaration"));
    EXPECT_LT(position("SetVertexDeclaration"), position("SetVertexShader"));
    EXPECT_LT(position("SetVertexShader"), position("DrawPrimitive"));
}

TEST_F(PassRecordingTest, ALayerWithoutATechniqueOfItsNameSendsNothing) {
    ShaderPassRecord pass;
    pass.vertex_code = shader_quad_vertex_code;
    pass.pixel_code = shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0");
    pass.render_states = {{D3DRS_CULLMODE, 0, D3DCULL_NONE, ""}};
    D3DShader& shader = load(pass, "shadow_caster");
    recording->clear_calls();
    EXPECT_EQ(apply_shader_pass(*device, nullptr, shader, 0, idstring("default"), declaration), nullptr);
    flush_pass_states(*device);
    EXPECT_TRUE(recording->calls().empty());
    EXPECT_NE(apply_shader_pass(*device, nullptr, shader, 0, idstring("shadow_caster"), declaration), nullptr);
}

TEST_F(PassRecordingTest, ANewPixelShaderUnbindsTheFirstSamplerHoldingTheDepthBuffer) {
    ShaderPassRecord pass;
    pass.vertex_code = shader_quad_vertex_code;
    pass.pixel_code = shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0");
    D3DShader& shader = load(pass);
    auto& samplers = device->bound_state().samplers;
    samplers[2].texture = device->depth_buffer();
    samplers[5].texture = device->depth_buffer();
    recording->clear_calls();
    ASSERT_NE(apply_shader_pass(*device, nullptr, shader, 0, idstring("default"), declaration), nullptr);
    EXPECT_EQ(sent("SetTexture"), std::vector<std::string>{"SetTexture(2, null)"});
    EXPECT_EQ(samplers[2].texture, nullptr);
    EXPECT_EQ(samplers[5].texture, device->depth_buffer()) << "only the first is examined";

    // The same pixel shader object again: nothing is examined.
    samplers[2].texture = device->depth_buffer();
    recording->clear_calls();
    apply_shader_pass(*device, nullptr, shader, 0, idstring("default"), declaration);
    EXPECT_TRUE(sent("SetTexture").empty());
}

TEST_F(PassRecordingTest, WithoutADeclarationThePassIsNotDrawn) {
    ShaderPassRecord pass;
    pass.vertex_code = shader_quad_vertex_code;
    pass.pixel_code = shader_flat_pixel_code("1.0, 0.0, 0.0, 1.0");
    D3DShader& shader = load(pass);
    recording->clear_calls();
    EXPECT_EQ(apply_shader_pass(*device, nullptr, shader, 0, idstring("default"), nullptr), nullptr);
    EXPECT_EQ(sent("SetPixelShader").size(), 1u);
    EXPECT_TRUE(sent("SetVertexShader").empty());
    EXPECT_TRUE(sent("SetVertexDeclaration").empty());
}

} // namespace
