// Stream frequencies: one indexed draw of a quad, five times, each instance at its offset.
#include "device_fixture.h"

namespace d3d9::testing {
namespace {

using InstancingTest = DeviceTest;

struct Corner {
    float x, y;
};

struct Instance {
    float dx, dy;
    D3DCOLOR colour;
};

const D3DVERTEXELEMENT9 instanced_elements[] = {
    {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {1, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {1, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END(),
};

TEST_F(InstancingTest, FiveInstancesAppearAtTheirOffsets) {
    // A 6x6-pixel quad at the top-left corner, after four vertices the draw skips with
    // its base vertex.
    const float w = 2.0f / width, h = 2.0f / height;
    const std::vector<Corner> corners = {{9, 9},          {9, 9},          {9, 9},          {9, 9},
                                         {-1, 1},         {-1 + 6 * w, 1}, {-1, 1 - 6 * h}, {-1 + 6 * w, 1 - 6 * h}};
    const std::vector<Instance> instances = {
        {0 * w, 0 * h, D3DCOLOR_XRGB(255, 0, 0)},   {10 * w, 0 * h, D3DCOLOR_XRGB(0, 255, 0)},
        {20 * w, -8 * h, D3DCOLOR_XRGB(0, 0, 255)}, {30 * w, -16 * h, D3DCOLOR_XRGB(255, 255, 0)},
        {40 * w, -30 * h, D3DCOLOR_XRGB(0, 255, 255)}};
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    Ref<IDirect3DVertexBuffer9> geometry(vertex_buffer(corners));
    Ref<IDirect3DVertexBuffer9> per_instance(vertex_buffer(instances));
    Ref<IDirect3DIndexBuffer9> index_buffer;
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, index_buffer.out(), nullptr),
              D3D_OK);
    void* data = nullptr;
    index_buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof indices);
    index_buffer->Unlock();

    Ref<IDirect3DVertexDeclaration9> declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(instanced_elements, declaration.out()), D3D_OK);
    Ref<IDirect3DVertexShader9> vs(vertex_shader(R"(#version 330 core
in vec2 in_POSITION0;
in vec2 in_TEXCOORD0;
in vec4 in_COLOR0;
out vec4 colour;
void main() {
    gl_Position = vec4(in_POSITION0 + in_TEXCOORD0, 0.5, 1.0);
    colour = in_COLOR0;
}
)"));
    Ref<IDirect3DPixelShader9> ps(pixel_shader(coloured_pixel_code));
    device->SetVertexShader(vs.get());
    device->SetPixelShader(ps.get());
    device->SetVertexDeclaration(declaration.get());
    device->SetStreamSource(0, geometry.get(), 0, sizeof(Corner));
    device->SetStreamSource(1, per_instance.get(), 0, sizeof(Instance));
    device->SetIndices(index_buffer.get());
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    ASSERT_EQ(device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 5), D3D_OK);
    ASSERT_EQ(device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
    UINT frequency = 0;
    device->GetStreamSourceFreq(1, &frequency);
    EXPECT_EQ(frequency, D3DSTREAMSOURCE_INSTANCEDATA | 1);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);
    const Image image = read_back();
    const int offsets[5][2] = {{0, 0}, {10, 0}, {20, 8}, {30, 16}, {40, 30}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(image.at(offsets[i][0] + 3, offsets[i][1] + 3), instances[i].colour);
        EXPECT_EQ(image.at(offsets[i][0] + 7, offsets[i][1] + 3), D3DCOLOR_XRGB(0, 0, 0));
    }

    // Instance data on stream 0, or both kinds at once, is refused.
    EXPECT_EQ(device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | D3DSTREAMSOURCE_INDEXEDDATA | 1),
              D3DERR_INVALIDCALL);
}

} // namespace
} // namespace d3d9::testing
