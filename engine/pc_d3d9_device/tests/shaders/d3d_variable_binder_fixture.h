#pragma once
// Binders over real GLSL programs on llvmpipe: a full-target triangle drawn into a small
// float target, so a pixel shader that writes a constant to its colour shows the exact
// floats the binder wrote. Also the parts of an item's parameter source that tests fill.
#include "../device/d3d_device_fixture.h"

#include "pc_d3d9_device/shaders/d3d_variable_binder.h"

#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/materials/light_sp.h"
#include "korvelx/materials/matrix_blending_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/maths/matrix4.h"

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl::wd3d::testing {

using Pixel = std::array<float, 4>;

struct BinderTestTransform : TransformSP {
    Matrix4 world_value = Matrix4::identity();
    Matrix4 view_value = Matrix4::identity();
    Matrix4 projection_value = Matrix4::identity();
    const Matrix4& world() override { return world_value; }
    const Matrix4& view() override { return view_value; }
    const Matrix4& projection() override { return projection_value; }
};

struct BinderTestLights : LightSP {
    std::vector<Light*> lights;
    Light* light(int32_t index, bool) override {
        return index >= 0 && size_t(index) < lights.size() ? lights[size_t(index)] : nullptr;
    }
};

// A custom part with lists, which the engine's data-driven source does not hold; names it
// lacks fail as the base's lookups do.
struct BinderTestCustom : CustomSP {
    std::map<idstring, Vector3> vectors;
    std::map<idstring, std::vector<float>> scalar_lists;
    std::map<idstring, const Texture*> textures;

    uint32_t variable_type(idstring) override { return VARIABLE_NONE; }
    const Vector3& vector(idstring name) override {
        auto found = vectors.find(name);
        return found != vectors.end() ? found->second : CustomSP::vector(name);
    }
    const float* scalar_list(idstring name, uint32_t& count) override {
        auto found = scalar_lists.find(name);
        if (found == scalar_lists.end())
            return CustomSP::scalar_list(name, count);
        count = uint32_t(found->second.size());
        return found->second.data();
    }
    const Texture* texture(idstring name) override {
        auto found = textures.find(name);
        return found != textures.end() ? found->second : CustomSP::texture(name);
    }
};

struct BinderTestSource : ShaderParameterSource {
    TransformSP* transform = nullptr;
    LightSP* lights = nullptr;
    CustomSP* custom = nullptr;
    MatrixBlendingSP* blending = nullptr;
    Texture* channels[4] = {};

    TransformSP* transform_source() override { return transform; }
    LightSP* light_source() override { return lights; }
    CustomSP* custom_source() override { return custom; }
    MatrixBlendingSP* matrix_blending_source() override { return blending; }
    Texture* texture(uint32_t channel) override { return channel < 4 ? channels[channel] : nullptr; }
};

// An engine texture of a given size (its description is all the binder reads of it).
inline std::unique_ptr<SimpleTexture> binder_test_texture(uint32_t width, uint32_t height, uint32_t mips = 1) {
    auto texture = std::make_unique<SimpleTexture>();
    ImageFormat description;
    description.pixel_format = A8R8G8B8;
    description.width = width;
    description.height = height;
    description.mip_count = mips;
    texture->set_description(description);
    return texture;
}

// The device copy a test hands the device for an engine texture: a real 1x1 texture of
// one colour, counting its updates.
class BinderTestCopy : public D3DSamplerTexture {
public:
    BinderTestCopy(d3d9::IDirect3DDevice9* device, d3d9::D3DCOLOR colour) {
        device->CreateTexture(1, 1, 1, 0, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_MANAGED, &_texture, nullptr);
        d3d9::D3DLOCKED_RECT locked{};
        if (_texture && _texture->LockRect(0, &locked, nullptr, 0) == d3d9::D3D_OK) {
            *static_cast<d3d9::D3DCOLOR*>(locked.pBits) = colour;
            _texture->UnlockRect(0);
        }
    }
    ~BinderTestCopy() override {
        if (_texture)
            _texture->Release();
    }
    d3d9::IDirect3DBaseTexture9* d3d_texture() override { return _texture; }
    void update(Texture*, ShaderParameterSource* source) override {
        ++updates;
        last_source = source;
    }

    int updates = 0;
    ShaderParameterSource* last_source = nullptr;

private:
    d3d9::IDirect3DTexture9* _texture = nullptr;
};

class VariableBinderDrawTest : public D3DDeviceTest {
protected:
    static constexpr d3d9::UINT target_size = 4;

    void SetUp() override {
        using namespace d3d9;
        make_device(false);
        ASSERT_TRUE(device->set_up_mode(windowed(16, 16)));
        d3d = device->device();
        ASSERT_EQ(d3d->CreateRenderTarget(target_size, target_size, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, 0,
                                          &target, nullptr),
                  D3D_OK);
        ASSERT_EQ(d3d->CreateOffscreenPlainSurface(target_size, target_size, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM,
                                                   &read_copy, nullptr),
                  D3D_OK);
        static const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            D3DDECL_END(),
        };
        ASSERT_EQ(d3d->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        // One triangle that covers the whole target.
        const float triangle[12] = {-1, -1, 0.5f, 1, 3, -1, 0.5f, 1, -1, 3, 0.5f, 1};
        ASSERT_EQ(d3d->CreateVertexBuffer(sizeof triangle, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr),
                  D3D_OK);
        void* data = nullptr;
        ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, triangle, sizeof triangle);
        vertices->Unlock();
        plain_vertex_shader = vertex_shader(plain_vertex_code);
        device->set_texture_lookup([this](Texture* texture) -> D3DSamplerTexture* {
            auto found = copies.find(texture);
            return found != copies.end() ? found->second.get() : nullptr;
        });
    }

    void TearDown() override {
        binders.clear();
        for (d3d9::IUnknown* object : objects)
            object->Release();
        objects.clear();
        for (d3d9::IUnknown* object : {static_cast<d3d9::IUnknown*>(target), static_cast<d3d9::IUnknown*>(read_copy),
                                       static_cast<d3d9::IUnknown*>(declaration), static_cast<d3d9::IUnknown*>(vertices)})
            if (object)
                object->Release();
        copies.clear();
        textures.clear();
        D3DDeviceTest::TearDown();
    }

    d3d9::IDirect3DVertexShader9* vertex_shader(const std::string& code) {
        codes.push_back(code);
        d3d9::IDirect3DVertexShader9* shader = nullptr;
        EXPECT_EQ(d3d->CreateVertexShader(reinterpret_cast<const d3d9::DWORD*>(codes.back().c_str()), &shader),
                  d3d9::D3D_OK);
        if (shader)
            objects.push_back(shader);
        return shader;
    }

    d3d9::IDirect3DPixelShader9* pixel_shader(const std::string& code) {
        codes.push_back(code);
        d3d9::IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(d3d->CreatePixelShader(reinterpret_cast<const d3d9::DWORD*>(codes.back().c_str()), &shader),
                  d3d9::D3D_OK);
        if (shader)
            objects.push_back(shader);
        return shader;
    }

    // The binder of code that was made into a shader last.
    D3DVariableBinder* binder_of_last_code() {
        d3d9::ID3DXConstantTable* table = nullptr;
        EXPECT_EQ(d3d9::D3DXGetShaderConstantTable(reinterpret_cast<const d3d9::DWORD*>(codes.back().c_str()), &table),
                  d3d9::D3D_OK);
        binders.push_back(std::make_unique<D3DVariableBinder>(device.get(), table));
        return binders.back().get();
    }

    // A pixel shader whose body writes out_COLOR0 from the declared constants.
    struct PixelPass {
        d3d9::IDirect3DPixelShader9* shader = nullptr;
        D3DVariableBinder* binder = nullptr;
    };
    PixelPass pixel_pass(const std::string& declarations, const std::string& colour) {
        PixelPass pass;
        pass.shader = pixel_shader("#version 330 core\n" + declarations + "\nvoid main() { out_COLOR0 = " + colour +
                                   "; }\n");
        pass.binder = binder_of_last_code();
        return pass;
    }

    // Runs the binders for the source, draws and reads the colour of one pixel.
    Pixel draw(const PixelPass& pass, ShaderParameterSource* source,
               d3d9::IDirect3DVertexShader9* vertex = nullptr, D3DVariableBinder* vertex_binder = nullptr) {
        return draw_into(target, read_copy, 1, 1, pass, source, vertex, vertex_binder);
    }
    // The same into a float target of the test's own, reading its pixel x, y
    // through a system-memory copy of the target's size.
    Pixel draw_into(d3d9::IDirect3DSurface9* into, d3d9::IDirect3DSurface9* copy, uint32_t x, uint32_t y,
                    const PixelPass& pass, ShaderParameterSource* source,
                    d3d9::IDirect3DVertexShader9* vertex = nullptr, D3DVariableBinder* vertex_binder = nullptr) {
        using namespace d3d9;
        d3d->SetRenderTarget(0, into);
        d3d->SetRenderState(D3DRS_ZENABLE, 0);
        d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        d3d->SetPixelShader(pass.shader);
        pass.binder->apply(source);
        d3d->SetVertexDeclaration(declaration);
        d3d->SetVertexShader(vertex ? vertex : plain_vertex_shader);
        if (vertex_binder)
            vertex_binder->apply(source);
        d3d->SetStreamSource(0, vertices, 0, 16);
        EXPECT_EQ(d3d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        EXPECT_EQ(d3d->GetRenderTargetData(into, copy), D3D_OK);
        Pixel pixel{};
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(pixel.data(), static_cast<const uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y + x * sizeof pixel,
                    sizeof pixel);
        copy->UnlockRect();
        d3d->SetRenderTarget(0, device->back_buffer_surface());
        return pixel;
    }

    // An engine texture whose device copy samples as the colour.
    Texture* coloured_texture(d3d9::D3DCOLOR colour) {
        textures.push_back(binder_test_texture(1, 1));
        Texture* texture = textures.back().get();
        copies[texture] = std::make_unique<BinderTestCopy>(d3d, colour);
        return texture;
    }

    static constexpr const char* plain_vertex_code = "#version 330 core\n"
                                                     "in vec4 in_POSITION0;\n"
                                                     "void main() { gl_Position = in_POSITION0; }\n";

    d3d9::IDirect3DDevice9* d3d = nullptr;
    d3d9::IDirect3DSurface9* target = nullptr;
    d3d9::IDirect3DSurface9* read_copy = nullptr;
    d3d9::IDirect3DVertexDeclaration9* declaration = nullptr;
    d3d9::IDirect3DVertexBuffer9* vertices = nullptr;
    d3d9::IDirect3DVertexShader9* plain_vertex_shader = nullptr;
    std::deque<std::string> codes; // the tables find their programs by this text
    std::vector<d3d9::IUnknown*> objects;
    std::vector<std::unique_ptr<D3DVariableBinder>> binders;
    std::vector<std::unique_ptr<SimpleTexture>> textures;
    std::map<Texture*, std::unique_ptr<BinderTestCopy>> copies;
};

} // namespace kvl::wd3d::testing
