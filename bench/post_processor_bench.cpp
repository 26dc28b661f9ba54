// A post processor's full-screen "invert" effect at 1920 x 1080 on llvmpipe,
// drawn over the frame's own buffer in a viewport: the effect samples a copy
// of the buffer taken at the binding and draws the inverse back over it.
// Beside it the same work straight through GL on the device's context: the
// buffer copied into a texture, then one triangle over it with the same GLSL
// and the states the generator's square asks for.
// The ratio of the frame rates is printed at the end.
#include "d3d9_bench_context.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/shaders/d3d_shader_manager.h"

#include "korvelx/korvel.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/threads/threadmanager.h"

#include "../engine/application/tests/render/post_processor_fixture.h"
#include "../engine/application/tests/texgen/texgen_gl_shaders.h"
#include "../engine/korvelx/tests/support/shader_library_file.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int post_width = 1920, post_height = 1080;

const char* const post_invert_code = R"(#version 330 core
in vec2 uv;
layout(binding = 0) uniform sampler2D diffuse_texture;
void main() { vec4 below = texture(diffuse_texture, uv); out_COLOR0 = vec4(1.0 - below.rgb, 1.0); }
)";

const char* const post_templates = R"(<korvel_render_system><render_templates>
    <render_template name="pattern"><technique name="default"><method name="Pattern"/></technique></render_template>
    <render_template name="invert" bind_shader_parameters="true">
        <technique name="default"><method name="Invert"/></technique>
    </render_template>
</render_templates></korvel_render_system>)";

// The raw pass's GLSL: the same code with the output the device layer
// declares itself, and the sampler bound by a uniform.
std::string post_raw_pixel_code(const char* code) {
    std::string raw = code;
    raw.insert(raw.find('\n') + 1, "out vec4 out_COLOR0;\n");
    const std::string binding = "layout(binding = 0) ";
    if (const size_t at = raw.find(binding); at != std::string::npos)
        raw.erase(at, binding.size());
    return raw;
}

// The device, the post processor and the viewport, made once for the run.
struct PostScene {
    std::filesystem::path folder;
    std::unique_ptr<kvl::Korvel> engine;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    kvl::RenderDeviceResourceInterface resources;
    std::unique_ptr<kvl::RenderingEnvironment> environment;
    std::unique_ptr<kvl::RenderStateFreezer> freezer;
    std::unique_ptr<kvl::wd3d::D3DRenderDevice> device;
    kvl::RenderLayers layers{1};
    std::unique_ptr<LayerManager> layer_manager;
    std::unique_ptr<post_processor_test::FixturePostProcessor> below, invert;
    std::unique_ptr<ApplicationViewPort> viewport;

    bool make() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        folder = std::filesystem::temp_directory_path() / ("kvl_post_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        kvl_test::ShaderLibraryFile library;
        library.add_simple_shader("Pattern", texgen_test::square_vertex_code, texgen_test::pattern_pixel_code,
                                  texgen_test::texgen_layer_name);
        library.add_simple_shader("Invert", texgen_test::square_vertex_code, post_invert_code,
                                  texgen_test::texgen_layer_name);
        std::ofstream(folder / "post.korvel", std::ios::binary) << library.bytes();
        std::ofstream(folder / "templates.xml") << post_templates;
        std::ofstream(folder / "effects.xml") << post_processor_test::definition_text;
        engine = std::make_unique<kvl::Korvel>();
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.string() + "/"));
        environment = std::make_unique<kvl::RenderingEnvironment>(false);
        freezer = std::make_unique<kvl::RenderStateFreezer>(false);
        device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = float(post_width);
        parameters.resolution_size[1] = float(post_height);
        parameters.windowed_mode = true;
        if (!device->set_up_mode(parameters))
            return false;
        layers[0].name = kvl::idstring(texgen_test::texgen_layer_name);
        device->set_layers(&layers);
        device->shader_manager().load_library("post");
        engine->render_templates.load_config(kvl::idstring("templates.xml"), 1);
        device->resolve_render_templates(engine->render_templates);
        layer_manager = std::make_unique<LayerManager>(device.get());
        below = processor("pattern");
        invert = processor("invert");
        viewport = std::make_unique<ApplicationViewPort>(0.0f, 0.0f, 1.0f, 1.0f);
        environment->viewport = viewport.get();
        return below->texture_generator() && invert->texture_generator();
    }
    std::unique_ptr<post_processor_test::FixturePostProcessor> processor(const char* effect) {
        auto made = std::make_unique<post_processor_test::FixturePostProcessor>(kvl::idstring(effect), nullptr);
        made->default_effect = kvl::idstring(effect);
        made->init("effects.xml");
        return made;
    }
    ~PostScene() {
        if (environment)
            environment->viewport = nullptr;
        viewport.reset();
        invert.reset();
        below.reset();
        layer_manager.reset();
        device.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The pattern once, as the frame below.
    void draw_below() {
        device->begin_scene();
        device->set_immediate_mode(true);
        below->after_draw(*device);
    }
    void frame() { invert->after_draw(*device); }
};

void BM_PostProcessorFrame(benchmark::State& state) {
    PostScene& scene = bench::made_once<PostScene>();
    scene.draw_below();
    scene.frame();
    glFinish();
    bench::timed(state, "engine", 1.0, [&] {
        scene.frame();
        glFinish();
    });
}

GLuint post_compile(GLenum kind, const std::string& code) {
    const GLuint shader = glCreateShader(kind);
    const char* text = code.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// The same pass through GL: the frame copied into a texture of its size,
// then the triangle over the whole frame with texel-centred coordinates.
void BM_RawGlPostPass(benchmark::State& state) {
    PostScene& scene = bench::made_once<PostScene>();
    scene.draw_below(); // the device's context is current from here on
    const GLuint program = glCreateProgram();
    glAttachShader(program, post_compile(GL_VERTEX_SHADER, texgen_test::square_vertex_code));
    glAttachShader(program, post_compile(GL_FRAGMENT_SHADER, post_raw_pixel_code(post_invert_code)));
    glBindAttribLocation(program, 0, "in_POSITION0");
    glBindAttribLocation(program, 1, "in_TEXCOORD0");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("the raw pass's GLSL does not link");
        return;
    }
    GLint frame_buffer = 0, previous_vao = 0, previous_pipeline = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frame_buffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_vao);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &previous_pipeline);
    glBindProgramPipeline(0);

    GLuint copy = 0;
    glGenTextures(1, &copy);
    glBindTexture(GL_TEXTURE_2D, copy);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, post_width, post_height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const float w = float(post_width), h = float(post_height);
    const float triangle[] = {-1, -3, 0, 0.5f / w, (2 * h + 0.5f) / h, 3, 1,  0, (2 * w + 0.5f) / w, 0.5f / h,
                              -1, 1,  0, 0.5f / w, 0.5f / h};
    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Depth tested and written and blended by alpha, as the generator's square
    // asks the device to, against the frame's own depth buffer.
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, post_width, post_height);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "diffuse_texture"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(frame_buffer));

    bench::timed(state, "raw", 1.0, [&] {
        glBindTexture(GL_TEXTURE_2D, copy);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, post_width, post_height);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
    });

    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteBuffers(1, &buffer);
    glBindVertexArray(GLuint(previous_vao));
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &copy);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBindProgramPipeline(GLuint(previous_pipeline));
}

BENCHMARK(BM_PostProcessorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawGlPostPass)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(argc, argv, {{"engine", "raw", "full-screen post effects at 1920 x 1080"}},
                                       1);
}
