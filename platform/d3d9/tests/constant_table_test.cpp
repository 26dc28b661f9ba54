// The D3DX constant table rebuilt from GL's active uniforms, and its set calls.
#include "device_fixture.h"

namespace d3d9::testing {
namespace {

const char* const vertex_code = R"(#version 330 core
uniform float fade;
uniform vec3 tint;
uniform mat4 bones[8];
uniform mat4 world;
in vec3 in_POSITION0;
in vec4 in_COLOR0;
out vec4 colour;
void main() {
    // The engine's v * world * bone, with matrices passed untransposed; the vertex's
    // alpha byte picks the bone.
    int bone = int(in_COLOR0.a * 255.0 + 0.5);
    gl_Position = bones[bone] * (world * vec4(in_POSITION0, 1.0));
    colour = vec4(tint * fade, 1.0);
}
)";

const char* const pixel_code = R"(#version 330 core
layout(binding = 2) uniform sampler2D diffuse;
layout(binding = 5) uniform samplerCube environment;
in vec4 colour;
void main() {
    // The samplers stay live; step() is zero at run time since alpha is one.
    vec4 unused = texture(diffuse, vec2(0.5)) + texture(environment, vec3(1.0, 0.0, 0.0));
    out_COLOR0 = colour + unused * step(2.0, colour.a);
}
)";

struct ExpectedConstant {
    const char* name;
    D3DXPARAMETER_CLASS parameter_class;
    D3DXPARAMETER_TYPE type;
    D3DXREGISTER_SET set;
    UINT rows, columns, elements;
    int register_index; // -1: any (a uniform location)
};

class ConstantTableTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        vs.p = vertex_shader(vertex_code);
        ps.p = pixel_shader(pixel_code);
        ASSERT_EQ(D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(vertex_code), vertex_table.out()), D3D_OK);
        ASSERT_EQ(D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(pixel_code), pixel_table.out()), D3D_OK);
    }

    static void expect_constants(ID3DXConstantTable* table, const std::vector<ExpectedConstant>& expected) {
        D3DXCONSTANTTABLE_DESC table_desc{};
        ASSERT_EQ(table->GetDesc(&table_desc), D3D_OK);
        EXPECT_EQ(table_desc.Constants, expected.size());
        for (const ExpectedConstant& e : expected) {
            D3DXHANDLE handle = table->GetConstantByName(nullptr, e.name);
            ASSERT_NE(handle, nullptr) << e.name;
            D3DXCONSTANT_DESC desc{};
            UINT count = 1;
            ASSERT_EQ(table->GetConstantDesc(handle, &desc, &count), D3D_OK);
            EXPECT_STREQ(desc.Name, e.name);
            EXPECT_EQ(desc.Class, e.parameter_class) << e.name;
            EXPECT_EQ(desc.Type, e.type) << e.name;
            EXPECT_EQ(desc.RegisterSet, e.set) << e.name;
            EXPECT_EQ(desc.Rows, e.rows) << e.name;
            EXPECT_EQ(desc.Columns, e.columns) << e.name;
            EXPECT_EQ(desc.Elements, e.elements) << e.name;
            if (e.register_index >= 0) {
                EXPECT_EQ(desc.RegisterIndex, UINT(e.register_index)) << e.name;
                EXPECT_EQ(table->GetSamplerIndex(handle), UINT(e.register_index)) << e.name;
            }
        }
    }

    Ref<IDirect3DVertexShader9> vs;
    Ref<IDirect3DPixelShader9> ps;
    Ref<ID3DXConstantTable> vertex_table, pixel_table;
};

TEST_F(ConstantTableTest, DescribesEachUniformAsTheEngineReadsIt) {
    expect_constants(vertex_table.get(),
                     {
                         {"fade", D3DXPC_SCALAR, D3DXPT_FLOAT, D3DXRS_FLOAT4, 1, 1, 1, -1},
                         {"tint", D3DXPC_VECTOR, D3DXPT_FLOAT, D3DXRS_FLOAT4, 1, 3, 1, -1},
                         {"bones", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, D3DXRS_FLOAT4, 4, 4, 8, -1},
                         {"world", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, D3DXRS_FLOAT4, 4, 4, 1, -1},
                     });
    expect_constants(pixel_table.get(),
                     {
                         {"diffuse", D3DXPC_OBJECT, D3DXPT_SAMPLER2D, D3DXRS_SAMPLER, 1, 1, 1, 2},
                         {"environment", D3DXPC_OBJECT, D3DXPT_SAMPLERCUBE, D3DXRS_SAMPLER, 1, 1, 1, 5},
                     });
    // The layer's own uniforms and indexed names are not constants of the shader.
    EXPECT_EQ(vertex_table->GetConstantByName(nullptr, "kvl_pixel_offset"), nullptr);
    EXPECT_EQ(vertex_table->GetConstantByName(nullptr, "bones[0]"), nullptr);
    EXPECT_EQ(pixel_table->GetConstantByName(nullptr, "kvl_alpha_test"), nullptr);
}

TEST_F(ConstantTableTest, CodeThatWasNeverMadeIntoAShaderHasNoTable) {
    Ref<ID3DXConstantTable> table;
    EXPECT_EQ(D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>("#version 330 core\nvoid main() {}\n"),
                                         table.out()),
              D3DXERR_INVALIDDATA);
    EXPECT_FALSE(table);
}

TEST_F(ConstantTableTest, UntransposedEngineMatricesMoveAVertexAsVTimesM) {
    // Engine matrices: row vectors, the translation in the fourth row.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0.5f, 0, 1};
    float bones[8 * 16];
    for (int i = 0; i < 8; ++i)
        std::memcpy(bones + 16 * i, identity, sizeof identity);
    bones[3 * 16 + 12] = 0.25f; // bone 3 moves a quarter of clip space right

    IDirect3DDevice9* d = device.get();
    ASSERT_EQ(vertex_table->SetMatrix(d, vertex_table->GetConstantByName(nullptr, "world"), world), D3D_OK);
    ASSERT_EQ(vertex_table->SetMatrixArray(d, "bones", bones, 8), D3D_OK);
    ASSERT_EQ(vertex_table->SetFloat(d, "fade", 0.5f), D3D_OK);
    const float tint[4] = {1.0f, 0.5f, 0.25f, 7.0f};
    ASSERT_EQ(vertex_table->SetVector(d, "tint", tint), D3D_OK);
    EXPECT_EQ(pixel_table->SetFloat(d, "diffuse", 1.0f), D3DERR_INVALIDCALL);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    use_coloured_pass();
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    const std::vector<ColouredVertex> point = {{0, 0, 0.5f, D3DCOLOR_ARGB(3, 0, 0, 0)}};
    Ref<IDirect3DVertexBuffer9> buffer(vertex_buffer(point));
    device->SetStreamSource(0, buffer.get(), 0, sizeof(ColouredVertex));
    ASSERT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK);

    // Clip (-0.25, 0.5) is screen (24, 12).
    const Image image = read_back();
    EXPECT_TRUE(near_colour(image.at(24, 12), D3DCOLOR_XRGB(128, 64, 32)));
    int lit = 0;
    for (D3DCOLOR pixel : image.pixels)
        lit += (pixel & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 1);

    // One element of the array through its own handle.
    D3DXHANDLE bone3 = vertex_table->GetConstantElement("bones", 3);
    ASSERT_NE(bone3, nullptr);
    EXPECT_STREQ(bone3, "bones[3]");
    float bone[16];
    std::memcpy(bone, identity, sizeof bone);
    bone[13] = -0.5f; // down a quarter of the screen's height
    ASSERT_EQ(vertex_table->SetMatrix(d, bone3, bone), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK);
    EXPECT_TRUE(near_colour(read_back().at(16, 24), D3DCOLOR_XRGB(128, 64, 32)));
}

} // namespace
} // namespace d3d9::testing
