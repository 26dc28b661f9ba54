#pragma once
// A device on llvmpipe with the engine (object factory, render templates) and a virtual
// file system over a temporary folder, for shader libraries written by the test-side
// writer; and drawing one full-screen quad through a shader's pass.
#include "../device/d3d_device_fixture.h"

#include "pc_d3d9_device/shaders/d3d_pass_application.h"
#include "pc_d3d9_device/shaders/d3d_shader_data.h"
#include "pc_d3d9_device/shaders/d3d_shader_library.h"
#include "pc_d3d9_device/shaders/d3d_shader_manager.h"
#include "pc_d3d9_device/shaders/d3d_shader_pass.h"

#include "korvelx/materials/custom_shader_parameters.h"
#include "korvelx/korvel.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include "../../../korvelx/tests/files/temp_folder.h"
#include "shader_library_file.h"

#include <map>
#include <memory>
#include <string>

namespace kvl::wd3d::testing {

// Vertex code of the quad: positions in clip space.
inline const char* const shader_quad_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
}
)";

// Pixel code that writes one colour, given as GLSL vec4 components ("1.0, 0.0, 0.0, 1.0").
inline std::string shader_flat_pixel_code(const std::string& rgba) {
    return "#version 330 core\nvoid main() {\n    out_COLOR0 = vec4(" + rgba + ");\n}\n";
}

// Opaque colours as the back buffer holds them (A8R8G8B8).
inline constexpr uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;

// Equal colours, give or take rounding in each channel.
inline ::testing::AssertionResult shader_near_colour(uint32_t actual, uint32_t expected, int tolerance = 2) {
    for (int shift : {0, 8, 16, 24}) {
        const int difference = int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF);
        if (difference > tolerance || difference < -tolerance)
            return ::testing::AssertionFailure() << std::hex << "colour " << actual << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

// Custom "state" variables of a drawn item.
class ShaderTestStates : public CustomSP {
public:
    std::map<idstring, uint32_t> states;
    uint32_t state(idstring name) override { return states.at(name); }
    uint32_t variable_type(idstring name) override { return states.count(name) ? VARIABLE_STATE : VARIABLE_NONE; }
};

class ShaderTestItem : public ShaderParameterSource {
public:
    ShaderTestStates variables;
    CustomSP* custom_source() override { return &variables; }
};

class D3DShaderTest : public D3DDeviceTest {
protected:
    static constexpr uint32_t clear_colour = 0xFF000000;

    void SetUp() override {
        // The engine's factory must exist when the device registers the shader classes.
        engine = std::make_unique<Korvel>();
        files = std::make_unique<VirtualFileSystem>(std::make_unique<DiskFileSystem>(folder.path()));
        make_device(false);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    }
    void TearDown() override {
        release_quad();
        device.reset();
        engine.reset();
        files.reset();
        D3DDeviceTest::TearDown();
    }

    D3DShaderManager& manager() { return device->shader_manager(); }

    // Writes the library's file under the name (without ".korvel", "/" as separator).
    void write_library(const std::string& name, const kvl_test::ShaderLibraryFile& file) {
        folder.write(name + ".korvel", file.bytes());
    }

    // The loaded shader of that name in the normalised library.
    D3DShader* library_shader(const std::string& library, const std::string& shader) {
        const auto record = manager().libraries().find(library);
        if (record == manager().libraries().end() || !record->second.library)
            return nullptr;
        const auto found = record->second.library->loaded_shaders.find(idstring(shader.c_str()));
        return found == record->second.library->loaded_shaders.end() ? nullptr : found->second;
    }

    D3DShader* mapped_shader(const std::string& name) {
        const auto found = manager().shader_map().find(idstring(name.c_str()));
        return found == manager().shader_map().end() ? nullptr : found->second;
    }

    // Clears, applies every pass of the layer's technique for the item and draws the
    // quad with each; answers the centre pixel.
    d3d9::D3DCOLOR draw_quad(const D3DShader& shader, ShaderParameterSource* source,
                             const char* layer = "default") {
        d3d9::IDirect3DDevice9* d3d = device->device();
        make_quad();
        d3d->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, clear_colour, 1.0f, 0);
        d3d->BeginScene();
        const idstring layer_name(layer);
        for (uint32_t pass = 0; pass < shader.pass_count(layer_name); ++pass) {
            if (!apply_shader_pass(*device, source, shader, pass, layer_name, quad_declaration))
                continue;
            flush_pass_states(*device);
            d3d->SetStreamSource(0, quad_buffer, 0, 12);
            d3d->DrawPrimitive(d3d9::D3DPT_TRIANGLELIST, 0, 2);
        }
        d3d->EndScene();
        return centre_pixel();
    }

    d3d9::D3DCOLOR centre_pixel() {
        d3d9::IDirect3DDevice9* d3d = device->device();
        d3d9::IDirect3DSurface9* copy = nullptr;
        d3d->CreateOffscreenPlainSurface(64, 48, d3d9::D3DFMT_A8R8G8B8, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr);
        d3d->GetRenderTargetData(device->back_buffer_surface(), copy);
        d3d9::D3DLOCKED_RECT locked{};
        copy->LockRect(&locked, nullptr, d3d9::D3DLOCK_READONLY);
        const d3d9::D3DCOLOR pixel =
            *reinterpret_cast<const d3d9::D3DCOLOR*>(static_cast<const uint8_t*>(locked.pBits) + 24 * locked.Pitch + 32 * 4);
        copy->UnlockRect();
        copy->Release();
        return pixel;
    }

    d3d9::DWORD render_state(d3d9::D3DRENDERSTATETYPE state) {
        d3d9::DWORD value = 0;
        device->device()->GetRenderState(state, &value);
        return value;
    }

    std::unique_ptr<Korvel> engine;
    kvl_test::TempFolder folder;
    std::unique_ptr<VirtualFileSystem> files;

private:
    void make_quad() {
        if (quad_buffer)
            return;
        // Two triangles over the whole target, both windings, so no cull mode hides it.
        const float vertices[] = {-1, -1, 0.5f, -1, 1, 0.5f, 1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
        device->device()->CreateVertexBuffer(sizeof vertices, 0, 0, d3d9::D3DPOOL_MANAGED, &quad_buffer, nullptr);
        void* data = nullptr;
        quad_buffer->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices, sizeof vertices);
        quad_buffer->Unlock();
        const d3d9::D3DVERTEXELEMENT9 elements[] = {
            {0, 0, d3d9::D3DDECLTYPE_FLOAT3, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_POSITION, 0},
            d3d9::D3DDECL_END(),
        };
        device->device()->CreateVertexDeclaration(elements, &quad_declaration);
    }
    void release_quad() {
        if (quad_buffer)
            quad_buffer->Release();
        if (quad_declaration)
            quad_declaration->Release();
        quad_buffer = nullptr;
        quad_declaration = nullptr;
    }

    d3d9::IDirect3DVertexBuffer9* quad_buffer = nullptr;
    d3d9::IDirect3DVertexDeclaration9* quad_declaration = nullptr;
};

} // namespace kvl::wd3d::testing
