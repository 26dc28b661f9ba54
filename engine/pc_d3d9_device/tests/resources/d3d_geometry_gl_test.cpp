// Geometry buffers on llvmpipe: a compressed static buffer and the dynamic ring drawn
// by the device, their vertices read back as colours.
#include "../device/d3d_device_fixture.h"
#include "d3d_geometry_producers.h"

#include "pc_d3d9_device/resources/d3d_geometry_cache.h"

#include <cstring>

namespace {

using namespace d3d9;
using namespace kvl;
using namespace kvl::wd3d;
using kvl::wd3d::testing::D3DDeviceTest;
using kvl::wd3d::testing::TableGeometryProducer;
using kvl::wd3d::testing::TableIndexProducer;

// The normal's x and z and the coordinate's v as red, green and blue.
const char* const geometry_gl_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec4 in_NORMAL0;
in vec2 in_TEXCOORD0;
out vec4 colour;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    colour = vec4(in_NORMAL0.x, in_NORMAL0.z, in_TEXCOORD0.y, 1.0);
}
)";

const char* const geometry_gl_pixel_code = R"(#version 330 core
in vec4 colour;
void main() {
    out_COLOR0 = colour;
}
)";

const ChannelList geometry_gl_channels = {{CT_FLOAT3, CK_POSITION}, {CT_FLOAT3, CK_NORMAL}, {CT_FLOAT2, CK_UV0}};

// Two triangles over x from left to right, each vertex with the normal and coordinates.
std::vector<float> geometry_gl_quad(float left, float right, const float normal[3], const float uv[2]) {
    std::vector<float> table;
    for (auto [x, y] : {std::pair{left, -1.0f}, {left, 1.0f}, {right, 1.0f}, {left, -1.0f}, {right, 1.0f},
                        {right, -1.0f}})
        table.insert(table.end(), {x, y, 0.5f, normal[0], normal[1], normal[2], uv[0], uv[1]});
    return table;
}

class GeometryGlTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(false);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    }

    D3DCOLOR pixel(UINT x, UINT y) {
        IDirect3DDevice9& d3d = *device->device();
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(d3d.CreateOffscreenPlainSurface(64, 48, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        EXPECT_EQ(d3d.GetRenderTargetData(device->back_buffer_surface(), copy), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        D3DCOLOR colour = 0;
        std::memcpy(&colour, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        copy->UnlockRect();
        copy->Release();
        return colour;
    }
};

bool geometry_gl_near(D3DCOLOR actual, int r, int g, int b) {
    auto near = [](int a, int e) { return std::abs(a - e) <= 2; };
    return near(int(actual >> 16 & 0xFF), r) && near(int(actual >> 8 & 0xFF), g) && near(int(actual & 0xFF), b);
}

TEST_F(GeometryGlTest, CompressedAndDynamicVerticesDrawAsStored) {
    IDirect3DDevice9& d3d = *device->device();
    ASSERT_NE(device->resource_manager().geometry().compressor(), nullptr);
    ASSERT_TRUE(device->resource_manager().geometry().compressor()->compresses_texture_coordinates());

    // Left half: a static producer stored with a colour-byte normal and half-float coordinates.
    const float up[3] = {0, 0, 1}, uv[2] = {0.25f, 0.75f};
    TableGeometryProducer stored(geometry_gl_channels, 6);
    stored.set_table(geometry_gl_quad(-1, 0, up, uv));
    TableIndexProducer indices(6);
    device->load_geometry(&stored);
    device->load_indices(&indices);
    D3DVertexBuffer& buffer = *device->resource_manager().geometry().vertex_buffer(stored);
    ASSERT_EQ(buffer.stride(), 20u);
    const D3DVERTEXELEMENT9 compressed_elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 16, D3DDECLTYPE_FLOAT16_2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };
    // Right half: a dynamic producer written behind another in the ring, at its own stride.
    const float side[3] = {1, 0, 0.5f}, uv2[2] = {0, 0.5f};
    TableGeometryProducer dynamic(geometry_gl_channels, 6, UPDATE_DYNAMIC);
    dynamic.set_table(geometry_gl_quad(0, 1, side, uv2));
    TableGeometryProducer before(ChannelList{{CT_FLOAT3, CK_POSITION}}, 5, UPDATE_DYNAMIC);
    const D3DVERTEXELEMENT9 plain_elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END(),
    };

    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* compressed = nullptr;
    IDirect3DVertexDeclaration9* plain = nullptr;
    ASSERT_EQ(d3d.CreateVertexShader(reinterpret_cast<const DWORD*>(geometry_gl_vertex_code), &vs), D3D_OK);
    ASSERT_EQ(d3d.CreatePixelShader(reinterpret_cast<const DWORD*>(geometry_gl_pixel_code), &ps), D3D_OK);
    ASSERT_EQ(d3d.CreateVertexDeclaration(compressed_elements, &compressed), D3D_OK);
    ASSERT_EQ(d3d.CreateVertexDeclaration(plain_elements, &plain), D3D_OK);

    ASSERT_EQ(d3d.BeginScene(), D3D_OK);
    d3d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d3d.SetRenderState(D3DRS_ZENABLE, 0);
    d3d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d3d.SetVertexShader(vs);
    d3d.SetPixelShader(ps);
    d3d.SetVertexDeclaration(compressed);
    d3d.SetStreamSource(0, buffer.buffer(), 0, buffer.stride());
    d3d.SetIndices(device->resource_manager().geometry().index_buffer(indices)->buffer());
    EXPECT_EQ(d3d.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 6, 0, 2), D3D_OK);

    D3DDynamicVertexRing& ring = *device->dynamic_vertex_ring();
    // An earlier frame grew the ring; this frame starts it over and appends.
    TableGeometryProducer earlier(geometry_gl_channels, 20, UPDATE_DYNAMIC);
    ring.write(1, earlier, 0, 20);
    ring.write(2, before, 0, 5);
    const auto written = ring.write(2, dynamic, 0, 6);
    EXPECT_EQ(written.base_vertex, 2u); // 60 bytes in, moved up to 64
    d3d.SetVertexDeclaration(plain);
    d3d.SetStreamSource(0, ring.buffer(), 0, written.stride);
    EXPECT_EQ(d3d.DrawPrimitive(D3DPT_TRIANGLELIST, written.base_vertex, 2), D3D_OK);
    ASSERT_EQ(d3d.EndScene(), D3D_OK);

    // Normal z 1 stored as 0xFF, x 0 as 0x80; v 0.75 as a half.
    const D3DCOLOR left = pixel(16, 24);
    EXPECT_TRUE(geometry_gl_near(left, 128, 255, 191)) << std::hex << left;
    const D3DCOLOR right = pixel(48, 24);
    EXPECT_TRUE(geometry_gl_near(right, 255, 128, 128)) << std::hex << right;

    plain->Release();
    compressed->Release();
    ps->Release();
    vs->Release();
}

} // namespace
