// Loading a shader library of 200 shaders through the device's shader manager (object
// stream, Direct3D-shaped shaders, constant tables, binders), then unloading it, against
// compiling the same GLSL into separable programs with plain GL calls and reading their
// uniforms. Every shader's code differs, so nothing is shared. The ratio of the two rates
// of shaders made per second is printed at the end of the run.
#include "d3d9_bench_context.h"

#include "../engine/korvelx/tests/support/shader_library_file.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/device/d3d_render_device_parameters.h"

#include "korvelx/korvel.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int library_shaders = 200;

// The i-th shader's code blocks: a number in each makes every block differ.
std::string shader_bench_vertex_code(int i) {
    return "#version 330 core\nin vec3 in_POSITION0;\nvoid main() {\n    gl_Position = vec4(in_POSITION0 * " +
           std::to_string(1.0 + i / 1000.0) + ", 1.0);\n}\n";
}
std::string shader_bench_pixel_code(int i) {
    return "#version 330 core\nvoid main() {\n    out_COLOR0 = vec4(" + std::to_string(i / 200.0) +
           ", 0.5, 0.25, 1.0);\n}\n";
}

// What a plain GL program needs beside the code: the declarations the layer adds.
std::string shader_bench_plain_text(const std::string& code, bool vertex) {
    const size_t line_end = code.find('\n');
    const std::string declarations = vertex ? "#extension GL_ARB_separate_shader_objects : require\n"
                                              "out gl_PerVertex { vec4 gl_Position; };\n"
                                            : "#extension GL_ARB_separate_shader_objects : require\n"
                                              "layout(location = 0) out vec4 out_COLOR0;\n";
    return code.substr(0, line_end + 1) + declarations + code.substr(line_end + 1);
}

struct ShaderBenchScene {
    std::filesystem::path folder;
    std::unique_ptr<kvl::Korvel> engine;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::RenderingEnvironment> environment;
    kvl::VariantMap capabilities;
    std::unique_ptr<kvl::wd3d::D3DRenderDevice> device;
    std::vector<std::string> plain_vertex, plain_pixel;

    bool make() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Both sides compile every time: no program comes from Mesa's disk cache.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        folder = std::filesystem::temp_directory_path() /
                 ("kvl_shader_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        kvl_test::ShaderLibraryFile file;
        for (int i = 0; i < library_shaders; ++i) {
            const std::string vertex = shader_bench_vertex_code(i), pixel = shader_bench_pixel_code(i);
            file.add_simple_shader("shader" + std::to_string(i), vertex, pixel);
            plain_vertex.push_back(shader_bench_plain_text(vertex, true));
            plain_pixel.push_back(shader_bench_plain_text(pixel, false));
        }
        std::ofstream(folder / "bench.korvel", std::ios::binary) << file.bytes();

        engine = std::make_unique<kvl::Korvel>();
        files = std::make_unique<kvl::VirtualFileSystem>(
            std::make_unique<kvl::DiskFileSystem>(folder.string() + "/"));
        environment = std::make_unique<kvl::RenderingEnvironment>(false);
        device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
        device->set_capability_map(&capabilities);
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = 64;
        parameters.resolution_size[1] = 64;
        parameters.windowed_mode = true;
        parameters.adapter_index = 0;
        return device->set_up_mode(parameters);
    }
    ~ShaderBenchScene() {
        device.reset();
        environment.reset();
        files.reset();
        engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

ShaderBenchScene& shader_bench_scene() { return bench::made_once<ShaderBenchScene>(); }

template <class Body>
void shader_bench_timed(benchmark::State& state, const char* name, Body body) {
    const auto start = std::chrono::steady_clock::now();
    int64_t shaders = 0;
    for (auto _ : state) {
        body();
        shaders += library_shaders;
    }
    glFinish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(shaders);
    if (seconds > 0)
        bench::rates[name] = double(shaders) / seconds;
}

void BM_LoadAndUnloadShaderLibrary(benchmark::State& state) {
    ShaderBenchScene& s = shader_bench_scene();
    shader_bench_timed(state, "library", [&] {
        s.device->shader_manager().load_library("bench");
        if (s.device->shader_manager().shader_map().size() != size_t(library_shaders)) {
            state.SkipWithError("the library did not load whole");
            return;
        }
        s.device->shader_manager().unload_library("bench");
    });
}

GLuint shader_bench_plain_program(GLenum stage, const std::string& text) {
    const char* source = text.c_str();
    const GLuint program = glCreateShaderProgramv(stage, 1, &source);
    GLint linked = GL_FALSE, uniforms = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniforms);
    benchmark::DoNotOptimize(linked);
    benchmark::DoNotOptimize(uniforms);
    return program;
}

void BM_CompileSameGlslWithPlainGl(benchmark::State& state) {
    ShaderBenchScene& s = shader_bench_scene();
    std::vector<GLuint> programs;
    programs.reserve(2 * library_shaders);
    shader_bench_timed(state, "plain", [&] {
        for (int i = 0; i < library_shaders; ++i) {
            programs.push_back(shader_bench_plain_program(GL_VERTEX_SHADER, s.plain_vertex[size_t(i)]));
            programs.push_back(shader_bench_plain_program(GL_FRAGMENT_SHADER, s.plain_pixel[size_t(i)]));
        }
        for (GLuint program : programs)
            glDeleteProgram(program);
        programs.clear();
    });
}

BENCHMARK(BM_LoadAndUnloadShaderLibrary)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileSameGlslWithPlainGl)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(argc, argv, {{"library", "plain", "200 shaders loaded (shaders per second)"}},
                                       1);
}
