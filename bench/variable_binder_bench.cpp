// Binding a pixel shader's 20 constants before a draw through the device's variable
// binder (transforms, numbered lights, the camera, the ambient colour and item variables,
// each worked out from the item's parameter source and written through the constant
// table) against the same 20 glProgramUniform* calls made directly on the same program
// in the same context, with the values the binder wrote. The ratio of the two rates of
// draws bound per second is printed at the end of the run.
#include "d3d9_bench_context.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/device/d3d_render_device_parameters.h"
#include "pc_d3d9_device/shaders/d3d_variable_binder.h"
#include "platform/d3d9/d3d9_gl_objects.h"

#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/scene/light.h"
#include "korvelx/materials/light_sp.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int binder_bench_constants = 20;

// Four matrices, four light positions and colours, the camera, the ambient colour and six
// item variables: every one used, so GLSL keeps all 20.
const char* const binder_bench_pixel_code = R"glsl(#version 330 core
uniform mat4 world_matrix;
uniform mat4 view_matrix;
uniform mat4 proj_matrix;
uniform mat4 world_view_matrix;
uniform vec3 light_pos0;
uniform vec3 light_pos1;
uniform vec3 light_pos2;
uniform vec3 light_pos3;
uniform vec4 light_col0;
uniform vec4 light_col1;
uniform vec4 light_col2;
uniform vec4 light_col3;
uniform vec3 camera_pos;
uniform vec4 ambient_color;
uniform vec3 ref_red;
uniform vec3 ref_green;
uniform vec3 ref_blue;
uniform vec3 ref_gloss;
uniform vec3 ref_rim;
uniform vec3 ref_fog;
void main() {
    vec4 p = vec4(0.25, 0.5, 0.75, 1.0);
    vec4 c = world_matrix * p + view_matrix * p + proj_matrix * p + world_view_matrix * p;
    c.xyz += light_pos0 + light_pos1 + light_pos2 + light_pos3 + camera_pos;
    c += light_col0 + light_col1 + light_col2 + light_col3 + ambient_color;
    c.xyz += ref_red + ref_green + ref_blue + ref_gloss + ref_rim + ref_fog;
    out_COLOR0 = c;
}
)glsl";

struct BinderBenchTransform : kvl::TransformSP {
    kvl::Matrix4 world_value = kvl::Matrix4::from_rotation_position(
        kvl::GQuat::from_axis_angle({0, 0, 1}, 0.5f), {1, 2, 3});
    kvl::Matrix4 view_value = kvl::Matrix4::from_rotation_position(kvl::GQuat::from_axis_angle({0, 1, 0}, 0.25f),
                                                                   {0, 0, -5});
    kvl::Matrix4 projection_value = kvl::Matrix4::identity();
    const kvl::Matrix4& world() override { return world_value; }
    const kvl::Matrix4& view() override { return view_value; }
    const kvl::Matrix4& projection() override { return projection_value; }
};

struct BinderBenchLights : kvl::LightSP {
    std::vector<kvl::Light*> lights;
    kvl::Light* light(int32_t index, bool) override {
        return index >= 0 && size_t(index) < lights.size() ? lights[size_t(index)] : nullptr;
    }
};

class BinderBenchVector : public kvl::Vector3Variable {
public:
    explicit BinderBenchVector(kvl::Vector3 value) : _value(value) {}
    const kvl::Vector3& value() override { return _value; }
    void set_from_script(lua_State*, int) override {}

private:
    kvl::Vector3 _value;
};

struct BinderBenchSource : kvl::ShaderParameterSource {
    kvl::TransformSP* transform = nullptr;
    kvl::LightSP* lights = nullptr;
    kvl::CustomSP* custom = nullptr;
    kvl::TransformSP* transform_source() override { return transform; }
    kvl::LightSP* light_source() override { return lights; }
    kvl::CustomSP* custom_source() override { return custom; }
    kvl::Texture* texture(uint32_t) override { return nullptr; }
};

// One uniform of the program as the direct side sets it: its location, type and the
// floats the binder wrote.
struct DirectUniform {
    GLint location = -1;
    GLenum type = 0;
    float values[16] = {};
};

struct BinderBenchScene {
    std::unique_ptr<kvl::RenderingEnvironment> environment;
    kvl::VariantMap capabilities;
    std::unique_ptr<kvl::wd3d::D3DRenderDevice> device;
    d3d9::IDirect3DPixelShader9* shader = nullptr;
    std::unique_ptr<kvl::wd3d::D3DVariableBinder> binder;
    GLuint program = 0;

    BinderBenchTransform transform;
    std::vector<std::unique_ptr<kvl::Light>> light_objects;
    BinderBenchLights lights;
    std::vector<std::unique_ptr<BinderBenchVector>> variables;
    kvl::CustomShaderParameterSource custom;
    BinderBenchSource source;
    std::vector<DirectUniform> direct;

    bool make() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        environment = std::make_unique<kvl::RenderingEnvironment>(false);
        environment->ambient_color = 0x80406080;
        device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
        device->set_capability_map(&capabilities);
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = 64;
        parameters.resolution_size[1] = 64;
        parameters.windowed_mode = true;
        parameters.adapter_index = 0;
        if (!device->set_up_mode(parameters))
            return false;
        const auto* code = reinterpret_cast<const d3d9::DWORD*>(binder_bench_pixel_code);
        if (device->device()->CreatePixelShader(code, &shader) != d3d9::D3D_OK)
            return false;
        d3d9::ID3DXConstantTable* table = nullptr;
        if (d3d9::D3DXGetShaderConstantTable(code, &table) != d3d9::D3D_OK)
            return false;
        binder = std::make_unique<kvl::wd3d::D3DVariableBinder>(device.get(), table);
        program = static_cast<d3d9::gl::GlPixelShader*>(shader)->program()->gl_name();

        for (int i = 0; i < 4; ++i) {
            auto light = std::make_unique<kvl::Light>();
            light->set_world_transform(kvl::Matrix4::from_rotation_position({0, 0, 0, 1}, {float(i), 1, 2}));
            light->update_world_transform();
            light->set_color({0.25f * float(i), 0.5f, 0.75f});
            lights.lights.push_back(light.get());
            light_objects.push_back(std::move(light));
        }
        for (const char* name : {"red", "green", "blue", "gloss", "rim", "fog"}) {
            variables.push_back(std::make_unique<BinderBenchVector>(kvl::Vector3(0.1f, 0.2f, float(variables.size()))));
            custom.add_variable(kvl::idstring(name), variables.back().get());
        }
        source.transform = &transform;
        source.lights = &lights;
        source.custom = &custom;

        // The direct side writes what the binder wrote, read back from the program.
        binder->apply(&source);
        GLint uniforms = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
        for (GLuint i = 0; i < GLuint(uniforms); ++i) {
            char name[64];
            GLint size = 0;
            DirectUniform uniform;
            glGetActiveUniform(program, i, sizeof name, nullptr, &size, &uniform.type, name);
            // Only the shader's own constants, not the layer's uniforms.
            if (!std::strstr(binder_bench_pixel_code, (" " + std::string(name) + ";").c_str()))
                continue;
            uniform.location = glGetUniformLocation(program, name);
            glGetUniformfv(program, uniform.location, uniform.values);
            direct.push_back(uniform);
        }
        return direct.size() == size_t(binder_bench_constants);
    }
    ~BinderBenchScene() {
        binder.reset();
        if (shader)
            shader->Release();
        device.reset();
        environment.reset();
    }
};

BinderBenchScene& binder_bench_scene() { return bench::made_once<BinderBenchScene>(); }

template <class Body>
void binder_bench_timed(benchmark::State& state, const char* name, Body body) {
    const auto start = std::chrono::steady_clock::now();
    int64_t draws = 0;
    for (auto _ : state) {
        body();
        ++draws;
    }
    glFinish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(draws);
    state.counters["constants"] = double(binder_bench_constants);
    if (seconds > 0)
        bench::rates[name] = double(draws) / seconds;
}

void BM_BindConstantsThroughTheBinder(benchmark::State& state) {
    BinderBenchScene& s = binder_bench_scene();
    binder_bench_timed(state, "binder", [&] { s.binder->apply(&s.source); });
}

void BM_SameUniformsWithGlProgramUniform(benchmark::State& state) {
    BinderBenchScene& s = binder_bench_scene();
    const GLuint program = s.program;
    binder_bench_timed(state, "direct", [&] {
        for (const DirectUniform& u : s.direct) {
            switch (u.type) {
            case GL_FLOAT_MAT4: glProgramUniformMatrix4fv(program, u.location, 1, GL_FALSE, u.values); break;
            case GL_FLOAT_VEC4: glProgramUniform4fv(program, u.location, 1, u.values); break;
            case GL_FLOAT_VEC3: glProgramUniform3fv(program, u.location, 1, u.values); break;
            default: glProgramUniform1fv(program, u.location, 1, u.values); break;
            }
        }
    });
}

BENCHMARK(BM_BindConstantsThroughTheBinder)->UseRealTime();
BENCHMARK(BM_SameUniformsWithGlProgramUniform)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(argc, argv,
                                       {{"binder", "direct", "20 constants bound per draw (draws per second)"}}, 0);
}
