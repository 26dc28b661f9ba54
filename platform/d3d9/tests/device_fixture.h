#pragma once
// A headless device on llvmpipe and helpers to draw and read pixels back through it.
#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace d3d9::testing {

template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* pointer) : p(pointer) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset() {
        if (p)
            p->Release();
        p = nullptr;
    }
    T** out() {
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Pixels as D3DCOLOR values, rows top first.
struct Image {
    UINT width = 0, height = 0;
    std::vector<D3DCOLOR> pixels;
    D3DCOLOR at(UINT x, UINT y) const { return pixels[size_t(y) * width + x]; }
};

inline constexpr D3DCOLOR black = D3DCOLOR_XRGB(0, 0, 0), white = D3DCOLOR_XRGB(255, 255, 255);

inline int channel(D3DCOLOR c, int shift) { return int((c >> shift) & 0xFF); }

inline ::testing::AssertionResult near_colour(D3DCOLOR actual, D3DCOLOR expected, int tolerance = 2) {
    for (int shift : {0, 8, 16, 24})
        if (std::abs(channel(actual, shift) - channel(expected, shift)) > tolerance) {
            char text[80];
            std::snprintf(text, sizeof text, "colour %08X, expected %08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

class DeviceTest : public ::testing::Test {
public:
    static constexpr UINT width = 64, height = 48;

protected:
    void SetUp() override { create(nullptr); }

    void create(HWND window) {
        // Every machine draws on llvmpipe, so pixels are the same everywhere.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // No shader disk cache and no rasterizer threads: tests leave the home folder
        // alone, and Mesa's threads still running at exit stop the leak checker.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setenv("LP_NUM_THREADS", "0", 1);
        d3d.p = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_TRUE(d3d);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.BackBufferCount = 1;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.hDeviceWindow = window;
        parameters.Windowed = 1;
        parameters.EnableAutoDepthStencil = 1;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &parameters, device.out()),
                  D3D_OK);
    }

    void TearDown() override {
        device.reset();
        d3d.reset();
    }

    Image read_back(IDirect3DSurface9* target = nullptr) {
        Ref<IDirect3DSurface9> back;
        if (!target) {
            EXPECT_EQ(device->GetRenderTarget(0, back.out()), D3D_OK);
            target = back.get();
        }
        D3DSURFACE_DESC desc{};
        target->GetDesc(&desc);
        Ref<IDirect3DSurface9> copy;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                      copy.out(), nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(target, copy.get()), D3D_OK);
        Image image;
        image.width = desc.Width;
        image.height = desc.Height;
        image.pixels.resize(size_t(desc.Width) * desc.Height);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&image.pixels[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        desc.Width * 4);
        copy->UnlockRect();
        return image;
    }

    IDirect3DVertexShader9* vertex_shader(const char* code) {
        IDirect3DVertexShader9* shader = nullptr;
        Ref<ID3DXBuffer> errors;
        const HRESULT result = device->CreateVertexShader(reinterpret_cast<const DWORD*>(code), &shader, errors.out());
        EXPECT_EQ(result, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        return shader;
    }

    IDirect3DPixelShader9* pixel_shader(const char* code) {
        IDirect3DPixelShader9* shader = nullptr;
        Ref<ID3DXBuffer> errors;
        const HRESULT result = device->CreatePixelShader(reinterpret_cast<const DWORD*>(code), &shader, errors.out());
        EXPECT_EQ(result, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        return shader;
    }

    template <class Vertex>
    IDirect3DVertexBuffer9* vertex_buffer(const std::vector<Vertex>& vertices, D3DPOOL pool = D3DPOOL_MANAGED,
                                          DWORD usage = D3DUSAGE_WRITEONLY) {
        IDirect3DVertexBuffer9* buffer = nullptr;
        const UINT bytes = UINT(vertices.size() * sizeof(Vertex));
        EXPECT_EQ(device->CreateVertexBuffer(bytes, usage, 0, pool, &buffer, nullptr), D3D_OK);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), bytes);
        EXPECT_EQ(buffer->Unlock(), D3D_OK);
        return buffer;
    }

    // Binds the vertex-colour shaders and declaration.
    void use_coloured_pass() {
        if (!coloured_vs) {
            coloured_vs.p = vertex_shader(coloured_vertex_code_text());
            coloured_ps.p = pixel_shader(coloured_pixel_code_text());
            device->CreateVertexDeclaration(coloured_elements_list(), coloured_declaration.out());
        }
        device->SetVertexShader(coloured_vs.get());
        device->SetPixelShader(coloured_ps.get());
        device->SetVertexDeclaration(coloured_declaration.get());
    }

    // Draws triangles given in clip space with the vertex-colour pass.
    HRESULT draw_triangles(const std::vector<float>& xyz, D3DCOLOR colour, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST);

    // A rectangle in Direct3D screen coordinates (pixel centres on integers) at depth z.
    HRESULT draw_screen_rect(float left, float top, float right, float bottom, D3DCOLOR colour, float z = 0.5f) {
        auto cx = [](float x) { return x / (width / 2.0f) - 1.0f; };
        auto cy = [](float y) { return 1.0f - y / (height / 2.0f); };
        // Clockwise on screen: top-left, top-right, bottom-left, then the other half.
        return draw_triangles({cx(left), cy(top), z, cx(right), cy(top), z, cx(left), cy(bottom), z,
                               cx(right), cy(top), z, cx(right), cy(bottom), z, cx(left), cy(bottom), z},
                              colour);
    }

    static const char* coloured_vertex_code_text();
    static const char* coloured_pixel_code_text();
    static const D3DVERTEXELEMENT9* coloured_elements_list();

    Ref<IDirect3D9> d3d;
    Ref<IDirect3DDevice9> device;
    Ref<IDirect3DVertexShader9> coloured_vs;
    Ref<IDirect3DPixelShader9> coloured_ps;
    Ref<IDirect3DVertexDeclaration9> coloured_declaration;
};

// A position and a D3DCOLOR per vertex, and shaders that draw them.
struct ColouredVertex {
    float x, y, z;
    D3DCOLOR colour;
};

inline const D3DVERTEXELEMENT9 coloured_elements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END(),
};

inline const char* const coloured_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec4 in_COLOR0;
out vec4 colour;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    colour = in_COLOR0;
}
)";

inline const char* const coloured_pixel_code = R"(#version 330 core
in vec4 colour;
void main() {
    out_COLOR0 = colour;
}
)";

inline const char* DeviceTest::coloured_vertex_code_text() { return coloured_vertex_code; }
inline const char* DeviceTest::coloured_pixel_code_text() { return coloured_pixel_code; }
inline const D3DVERTEXELEMENT9* DeviceTest::coloured_elements_list() { return coloured_elements; }

inline HRESULT DeviceTest::draw_triangles(const std::vector<float>& xyz, D3DCOLOR colour, D3DPRIMITIVETYPE type) {
    std::vector<ColouredVertex> vertices;
    for (size_t i = 0; i + 2 < xyz.size(); i += 3)
        vertices.push_back({xyz[i], xyz[i + 1], xyz[i + 2], colour});
    use_coloured_pass();
    Ref<IDirect3DVertexBuffer9> buffer(vertex_buffer(vertices));
    device->SetStreamSource(0, buffer.get(), 0, sizeof(ColouredVertex));
    UINT primitives = UINT(vertices.size());
    if (type == D3DPT_TRIANGLELIST)
        primitives /= 3;
    else if (type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN)
        primitives -= 2;
    else if (type == D3DPT_LINELIST)
        primitives /= 2;
    return device->DrawPrimitive(type, 0, primitives);
}

} // namespace d3d9::testing
