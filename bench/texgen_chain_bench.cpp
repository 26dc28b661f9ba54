// A texture generator's effect of four modifiers at 1280 x 720 on llvmpipe: the
// tests' pattern drawn into the first target, then three copies each sampling the
// last target into the next. Beside it the same four draws with the same GLSL
// straight through GL on the device's context, into targets of the same size.
// The ratio of the frame rates is printed at the end.
#include "d3d9_bench_context.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/shaders/d3d_shader_manager.h"

#include "korvelx/korvel.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/threads/threadmanager.h"

#include "../engine/application/tests/texgen/texgen_fixture.h"
#include "../engine/application/tests/texgen/texgen_gl_shaders.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int chain_width = 1280, chain_height = 720;
constexpr int chain_targets = 4;

// The raw loop's GLSL: the tests' code with the output the device layer
// declares itself, and the sampler bound by a uniform.
std::string chain_raw_pixel_code(const char* code) {
    std::string raw = code;
    raw.insert(raw.find('\n') + 1, "out vec4 out_COLOR0;\n");
    const std::string binding = "layout(binding = 0) ";
    if (const size_t at = raw.find(binding); at != std::string::npos)
        raw.erase(at, binding.size());
    return raw;
}

const char* const chain_definition = R"(<t>
  <render_targets>
    <render_target name="t0" width="1280" height="720" format="A8R8G8B8"/>
    <render_target name="t1" width="1280" height="720" format="A8R8G8B8"/>
    <render_target name="t2" width="1280" height="720" format="A8R8G8B8"/>
    <render_target name="t3" width="1280" height="720" format="A8R8G8B8"/>
  </render_targets>
  <effect name="chain">
    <fill dst="t0" render_template="pattern"/>
    <copy dst="t1" src="t0" render_template="copy"/>
    <copy dst="t2" src="t1" render_template="copy"/>
    <copy dst="t3" src="t2" render_template="copy"/>
  </effect>
</t>)";

// The device, the generator and the instance, made once for the run.
struct ChainScene {
    std::filesystem::path folder;
    std::unique_ptr<kvl::Korvel> engine;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    kvl::RenderDeviceResourceInterface resources;
    std::unique_ptr<kvl::RenderingEnvironment> environment;
    std::unique_ptr<kvl::RenderStateFreezer> freezer;
    std::unique_ptr<kvl::wd3d::D3DRenderDevice> device;
    kvl::RenderLayers layers{1};
    std::unique_ptr<LayerManager> layer_manager;
    std::unique_ptr<tg::TextureGenerator> generator;
    tg::TextureEffectInstanceInterface* instance = nullptr;

    bool make() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        folder = std::filesystem::temp_directory_path() / ("kvl_texgen_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "chain.korvel", std::ios::binary) << texgen_test::texgen_shader_library();
        std::ofstream(folder / "templates.xml") << texgen_test::texgen_templates_text;
        engine = std::make_unique<kvl::Korvel>();
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.string() + "/"));
        environment = std::make_unique<kvl::RenderingEnvironment>(false);
        freezer = std::make_unique<kvl::RenderStateFreezer>(false);
        device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = float(chain_width);
        parameters.resolution_size[1] = float(chain_height);
        parameters.windowed_mode = true;
        if (!device->set_up_mode(parameters))
            return false;
        layers[0].name = kvl::idstring(texgen_test::texgen_layer_name);
        device->set_layers(&layers);
        device->shader_manager().load_library("chain");
        engine->render_templates.load_config(kvl::idstring("templates.xml"), 1);
        device->resolve_render_templates(engine->render_templates);
        layer_manager = std::make_unique<LayerManager>(device.get());
        generator = texgen_test::loaded_generator(chain_definition);
        instance = generator->create_effect_instance(kvl::idstring("chain"), tg::EffectInstanceSetup{});
        return instance != nullptr;
    }
    ~ChainScene() {
        generator.reset();
        layer_manager.reset();
        device.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void frame() {
        device->begin_scene();
        generator->render(*device, {instance});
        device->render_layers();
    }
};

void BM_TexgenChainFrame(benchmark::State& state) {
    ChainScene& scene = bench::made_once<ChainScene>();
    scene.frame();
    glFinish();
    bench::timed(state, "engine", 1.0, [&] {
        scene.frame();
        glFinish();
    });
}

GLuint chain_compile(GLenum kind, const std::string& code) {
    const GLuint shader = glCreateShader(kind);
    const char* text = code.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

GLuint chain_program(const std::string& pixel_code) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, chain_compile(GL_VERTEX_SHADER, texgen_test::square_vertex_code));
    glAttachShader(program, chain_compile(GL_FRAGMENT_SHADER, pixel_code));
    glBindAttribLocation(program, 0, "in_POSITION0");
    glBindAttribLocation(program, 1, "in_TEXCOORD0");
    glLinkProgram(program);
    return program;
}

// The same four draws through GL: the triangle over the whole target with
// texel-centred coordinates, into textures of the same size.
void BM_RawGlChain(benchmark::State& state) {
    ChainScene& scene = bench::made_once<ChainScene>();
    scene.frame(); // the device's context is current from here on
    const GLuint pattern = chain_program(chain_raw_pixel_code(texgen_test::pattern_pixel_code));
    const GLuint copy = chain_program(chain_raw_pixel_code(texgen_test::copy_pixel_code));
    for (GLuint program : {pattern, copy}) {
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            state.SkipWithError("the raw loop's GLSL does not link");
            return;
        }
    }
    GLint previous_framebuffer = 0, previous_vao = 0, previous_pipeline = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_framebuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_vao);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &previous_pipeline);
    glBindProgramPipeline(0);

    // The copies test and write depth and blend by alpha, as the generator's
    // square asks the device to: here against one depth buffer of the size.
    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, chain_width, chain_height);
    GLuint textures[chain_targets], framebuffers[chain_targets];
    glGenTextures(chain_targets, textures);
    glGenFramebuffers(chain_targets, framebuffers);
    for (int i = 0; i < chain_targets; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, chain_width, chain_height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    const float w = float(chain_width), h = float(chain_height);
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
    glDisable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, chain_width, chain_height);
    glUseProgram(copy);
    glUniform1i(glGetUniformLocation(copy, "diffuse_texture"), 0);
    glActiveTexture(GL_TEXTURE0);

    bench::timed(state, "raw", 1.0, [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
        glUseProgram(pattern);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glUseProgram(copy);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        for (int i = 1; i < chain_targets; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
            glBindTexture(GL_TEXTURE_2D, textures[i - 1]);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    });

    glUseProgram(0);
    glDeleteProgram(pattern);
    glDeleteProgram(copy);
    glDeleteBuffers(1, &buffer);
    glBindVertexArray(GLuint(previous_vao));
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_framebuffer));
    glDeleteFramebuffers(chain_targets, framebuffers);
    glDeleteTextures(chain_targets, textures);
    glDeleteRenderbuffers(1, &depth);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBindProgramPipeline(GLuint(previous_pipeline));
}

BENCHMARK(BM_TexgenChainFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawGlChain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(argc, argv, {{"engine", "raw", "four-modifier chains at 1280 x 720"}}, 1);
}
