// Loading a shader library of 200 shaders through the device's shader manager (object
// stream, Direct3D-shaped shaders, constant tables, binders), then unloading it, against
// compiling the same GLSL into separable programs with plain GL calls and reading their
// uniforms. Every shader's code differs, so nothing is shared. The library loads twice
// over: on a cold cache (no program-binary cache beside it, code that Mesa has not seen)
// and on a warm one (the cache a first load wrote). Mesa's disk cache is on, in a folder
// of the run's own, because Mesa gives program binaries only with it; every cold or plain
// pass tags its code anew so that Mesa compiles it whole. The ratios of the rates of
// shaders made per second are printed at the end of the run.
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

// The i-th shader's code blocks: a number in each makes every block differ; the tag makes
// each pass's code new to Mesa's cache.
std::string shader_bench_vertex_code(int i, const std::string& tag) {
    return "#version 330 core\n// " + tag + "\nin vec3 in_POSITION0;\nvoid main() {\n    gl_Position = vec4(in_POSITION0 * " +
           std::to_string(1.0 + i / 1000.0) + ", 1.0);\n}\n";
}
std::string shader_bench_pixel_code(int i, const std::string& tag) {
    return "#version 330 core\n// " + tag + "\nvoid main() {\n    out_COLOR0 = vec4(" + std::to_string(i / 200.0) +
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

    // Writes the library with the tag in every code block; the plain side's texts follow it.
    void write_library(const std::string& tag) {
        kvl_test::ShaderLibraryFile file;
        plain_vertex.clear();
        plain_pixel.clear();
        for (int i = 0; i < library_shaders; ++i) {
            const std::string vertex = shader_bench_vertex_code(i, tag), pixel = shader_bench_pixel_code(i, tag);
            file.add_simple_shader("shader" + std::to_string(i), vertex, pixel);
            plain_vertex.push_back(shader_bench_plain_text(vertex, true));
            plain_pixel.push_back(shader_bench_plain_text(pixel, false));
        }
        std::ofstream(folder / "bench.korvel", std::ios::binary | std::ios::trunc) << file.bytes();
    }
    void forget_program_cache() {
        std::error_code ignored;
        std::filesystem::remove(folder / "bench.programs", ignored);
    }

    bool make() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        folder = std::filesystem::temp_directory_path() /
                 ("kvl_shader_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder / "mesa");
        unsetenv("MESA_SHADER_CACHE_DISABLE");
        setenv("MESA_SHADER_CACHE_DIR", (folder / "mesa").c_str(), 1);
        write_library("first");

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

ShaderBenchScene& shader_bench_scene();

bool shader_bench_load_and_unload(benchmark::State& state, ShaderBenchScene& s) {
    s.device->shader_manager().load_library("bench");
    if (s.device->shader_manager().shader_map().size() != size_t(library_shaders)) {
        state.SkipWithError("the library did not load whole");
        return false;
    }
    s.device->shader_manager().unload_library("bench");
    return true;
}

// Shaders per second over the timed passes only.
template <class Prepare, class Body>
void shader_bench_passes(benchmark::State& state, const char* name, Prepare prepare, Body body) {
    double seconds = 0;
    int64_t shaders = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!body())
            return;
        glFinish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        shaders += library_shaders;
    }
    state.SetItemsProcessed(shaders);
    if (seconds > 0)
        bench::rates[name] = double(shaders) / seconds;
}

int shader_bench_tags = 0;
std::string shader_bench_new_tag() { return "pass " + std::to_string(++shader_bench_tags); }

void BM_LoadShaderLibraryColdCache(benchmark::State& state) {
    ShaderBenchScene& s = shader_bench_scene();
    shader_bench_passes(
        state, "cold",
        [&] {
            s.write_library(shader_bench_new_tag());
            s.forget_program_cache();
        },
        [&] { return shader_bench_load_and_unload(state, s); });
}

void BM_LoadShaderLibraryWarmCache(benchmark::State& state) {
    ShaderBenchScene& s = shader_bench_scene();
    s.write_library(shader_bench_new_tag());
    s.forget_program_cache();
    // The first load compiles and writes the cache; the timed ones read it.
    if (!shader_bench_load_and_unload(state, s))
        return;
    if (!std::filesystem::exists(s.folder / "bench.programs")) {
        state.SkipWithError("no program-binary cache was written");
        return;
    }
    shader_bench_passes(state, "warm", [] {}, [&] { return shader_bench_load_and_unload(state, s); });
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
    shader_bench_passes(
        state, "plain", [&] { s.write_library(shader_bench_new_tag()); },
        [&] {
            for (int i = 0; i < library_shaders; ++i) {
                programs.push_back(shader_bench_plain_program(GL_VERTEX_SHADER, s.plain_vertex[size_t(i)]));
                programs.push_back(shader_bench_plain_program(GL_FRAGMENT_SHADER, s.plain_pixel[size_t(i)]));
            }
            for (GLuint program : programs)
                glDeleteProgram(program);
            programs.clear();
            return true;
        });
}

// Untimed passes of both paths before any timed one. The process's first passes grow the
// heap and fault its pages in (llvmpipe's compiler allocates a great deal); without this
// that cost fell on whichever path ran first, the layer's: the direct path alone in a
// fresh process took two to three times as long as it did after the layer's passes.
void shader_bench_warm_up(ShaderBenchScene& s) {
    for (int pass = 0; pass < 2; ++pass) {
        s.write_library(shader_bench_new_tag());
        s.forget_program_cache();
        s.device->shader_manager().load_library("bench");
        s.device->shader_manager().unload_library("bench");
        s.write_library(shader_bench_new_tag());
        std::vector<GLuint> programs;
        for (int i = 0; i < library_shaders; ++i) {
            programs.push_back(shader_bench_plain_program(GL_VERTEX_SHADER, s.plain_vertex[size_t(i)]));
            programs.push_back(shader_bench_plain_program(GL_FRAGMENT_SHADER, s.plain_pixel[size_t(i)]));
        }
        for (GLuint program : programs)
            glDeleteProgram(program);
        glFinish();
    }
    s.forget_program_cache();
}

ShaderBenchScene& shader_bench_scene() {
    static bool warm = false;
    ShaderBenchScene& s = bench::made_once<ShaderBenchScene>();
    if (!warm) {
        warm = true;
        shader_bench_warm_up(s);
    }
    return s;
}

BENCHMARK(BM_LoadShaderLibraryColdCache)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadShaderLibraryWarmCache)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileSameGlslWithPlainGl)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(argc, argv,
                                       {{"cold", "plain", "200 shaders loaded on a cold cache (shaders per second)"},
                                        {"warm", "plain", "200 shaders loaded on a warm cache (shaders per second)"}},
                                       1);
}
