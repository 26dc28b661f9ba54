// Frames per second of the sample game's scene, headless on Mesa's llvmpipe:
// the sample's own data and main program started in-process, frames through
// Application::run_frame. Beside it, a raw GL loop on the same EGL context
// draws the scene's three meshes with the sample's own GLSL and the camera's
// matrices into a target of the same size; and the same scene with the
// renderer on its own thread beside the renderer on the main thread. The
// ratios are printed at the end of the run and are counters of the raw loop's
// line, which runs last.
#include "sample_game_fixture.h"

#include "korvelx/scene/camera.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/maths/matrix4.h"

#include "sample_data.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Frames drawn before timing: the scene loads in the first ones.
constexpr int sample_warm_up_frames = 5;

int sample_timed_frames() { return std::getenv("KVL_BENCH_SMOKE") ? 3 : 300; }

std::map<std::string, double> sample_rates;

// Pixels of the bound read target that are not the clear colour, over the
// current viewport: both ways must draw the scene for their rates to count.
double sample_drawn_pixels() {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<uint8_t> pixels(size_t(viewport[2]) * size_t(viewport[3]) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const uint8_t* corner = pixels.data();
    size_t drawn = 0;
    for (size_t at = 0; at < pixels.size(); at += 4)
        drawn += std::memcmp(&pixels[at], corner, 3) != 0;
    return double(drawn);
}

// Runs frames until timing ends; the frames per second of the timed ones.
template <class AfterFrame>
double sample_frames_per_second(benchmark::State& state, Application& application, AfterFrame after_frame) {
    for (int i = 0; i < sample_warm_up_frames; ++i) {
        application.run_frame();
        after_frame();
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (application.run_frame()) {
            state.SkipWithError("the sample quit");
            break;
        }
        after_frame();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    return fps;
}

void BM_SampleSceneFrame(benchmark::State& state) {
    const bool threaded = state.range(0) != 0;
    bench::SampleGame game(threaded);
    sample_rates[threaded ? "threaded" : "unthreaded"] =
        sample_frames_per_second(state, *game.application, [] {});
}

// Unthreaded frames that end when GL has drawn them, as the raw loop's do.
void BM_SampleSceneFrameFinished(benchmark::State& state) {
    bench::SampleGame game(false);
    sample_rates["engine_finished"] = sample_frames_per_second(state, *game.application, [] { glFinish(); });
    state.counters["drawn_pixels"] = sample_drawn_pixels();
}

// --- The raw GL loop -------------------------------------------------------

struct SampleRawMesh {
    GLuint buffers[2] = {0, 0};
    GLsizei index_count = 0;
    kvl::Matrix4 world;
    float diffuse[4] = {0, 0, 0, 1};
};

// Values of the running sample the raw loop draws with: the numbers a Lua
// chunk returns on the program's interpreter.
std::vector<double> sample_lua_numbers(Application& application, const std::string& chunk, int count) {
    lua_State* L = application.interpreter()->state();
    const int top = lua_gettop(L);
    std::vector<double> numbers;
    if (luaL_loadstring(L, chunk.c_str()) == 0 && lua_pcall(L, 0, count, 0) == 0)
        for (int i = 0; i < count; ++i)
            numbers.push_back(lua_tonumber(L, top + 1 + i));
    lua_settop(L, top);
    return numbers;
}

kvl::Camera* sample_camera(Application& application) {
    lua_State* L = application.interpreter()->state();
    const int top = lua_gettop(L);
    luaL_loadstring(L, "return require(\"sample_scene\").camera");
    kvl::Camera* camera = nullptr;
    if (lua_pcall(L, 0, 1, 0) == 0)
        camera = kvl::script::reference_cast<kvl::Camera>(L, -1);
    lua_settop(L, top);
    return camera;
}

GLuint sample_compile(GLenum kind, const std::string& code) {
    const GLuint shader = glCreateShader(kind);
    const char* text = code.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

void BM_RawGlSampleMeshes(benchmark::State& state) {
    bench::SampleGame game(false);
    Application& application = *game.application;
    for (int i = 0; i < sample_warm_up_frames; ++i)
        application.run_frame();
    // The engine's context is current on this thread from here on; the
    // target takes the size of the engine's full-screen viewport.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLsizei width = viewport[2], height = viewport[3];
    kvl::Camera* camera = sample_camera(application);
    const std::vector<double> light = sample_lua_numbers(
        application,
        "local s = require(\"sample_scene\") local c = s.sun:final_color() local l = s.light_direction "
        "return c.x, c.y, c.z, l.x, l.y, l.z, s.clear_color.x, s.clear_color.y, s.clear_color.z",
        9);
    if (!camera || light.size() != 9 || width <= 0 || height <= 0) {
        const std::string missing = !camera ? "its camera" : light.size() != 9 ? "its light" : "a viewport";
        state.SkipWithError(("the sample's scene lacks " + missing).c_str());
        return;
    }

    GLint previous_vao = 0, previous_pipeline = 0, previous_framebuffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_vao);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &previous_pipeline);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_framebuffer);

    GLuint framebuffer = 0, targets[2] = {0, 0};
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(2, targets);
    glBindRenderbuffer(GL_RENDERBUFFER, targets[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, targets[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, targets[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, targets[1]);

    // The sample's lit diffuse shader, with the output the device declares.
    std::string pixel = kvl_test::sample_lit_diffuse_pixel;
    pixel.insert(pixel.find('\n') + 1, "out vec4 out_COLOR0;\n");
    const GLuint program = glCreateProgram();
    const GLuint vertex_shader = sample_compile(GL_VERTEX_SHADER, kvl_test::sample_lit_vertex);
    const GLuint pixel_shader = sample_compile(GL_FRAGMENT_SHADER, pixel);
    glAttachShader(program, vertex_shader);
    glAttachShader(program, pixel_shader);
    glBindAttribLocation(program, 0, "in_POSITION0");
    glBindAttribLocation(program, 1, "in_NORMAL0");
    glBindAttribLocation(program, 2, "in_TEXCOORD0");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    const GLint view_proj_at = glGetUniformLocation(program, "view_proj_matrix");
    const GLint world_at = glGetUniformLocation(program, "world_matrix");
    const GLint diffuse_at = glGetUniformLocation(program, "diffuse_color");
    const GLint light_dir_at = glGetUniformLocation(program, "global_light_dir");
    const GLint light_col_at = glGetUniformLocation(program, "global_light_col");

    // The meshes as the device holds them: float positions, normals as
    // unsigned bytes (0 to 1 for -1 to 1), float texture coordinates.
    struct Vertex {
        float position[3];
        uint8_t normal[4];
        float uv[2];
    };
    const kvl_test::SceneObjects objects = kvl_test::sample_scene_objects();
    std::vector<SampleRawMesh> meshes;
    for (const kvl_test::SceneMesh& description : objects.meshes) {
        const kvl_test::SceneMeshData data = kvl_test::scene_mesh_data(description.shape, description.size);
        std::vector<Vertex> vertices(data.vertex_count());
        for (size_t v = 0; v < vertices.size(); ++v) {
            std::memcpy(vertices[v].position, &data.positions[3 * v], 12);
            for (int c = 0; c < 3; ++c)
                vertices[v].normal[c] = uint8_t((data.normals[3 * v + c] * 0.5f + 0.5f) * 255.0f + 0.5f);
            vertices[v].normal[3] = 255;
            std::memcpy(vertices[v].uv, &data.uvs[2 * v], 8);
        }
        SampleRawMesh& mesh = meshes.emplace_back();
        glGenBuffers(2, mesh.buffers);
        glBindBuffer(GL_ARRAY_BUFFER, mesh.buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.indices.size() * 2), data.indices.data(),
                     GL_STATIC_DRAW);
        mesh.index_count = GLsizei(data.indices.size());
        mesh.world = kvl::Matrix4::identity();
        mesh.world.m[3][0] = description.position.x;
        mesh.world.m[3][1] = description.position.y;
        mesh.world.m[3][2] = description.position.z;
        const std::string material = objects.materials.at(description.material).name;
        const std::vector<double> diffuse = sample_lua_numbers(
            application, "local d = require(\"sample_scene\").diffuse['" + material + "'] return d.x, d.y, d.z", 3);
        for (size_t c = 0; c < diffuse.size(); ++c)
            mesh.diffuse[c] = float(diffuse[c] / 255.0);
    }
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindProgramPipeline(0);
    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glClearColor(float(light[6]), float(light[7]), float(light[8]), 1.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    const kvl::Matrix4 view_proj = camera->view_matrix() * camera->projection_matrix();

    auto draw = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glUseProgram(program);
        glUniform3f(light_dir_at, float(light[3]), float(light[4]), float(light[5]));
        glUniform3f(light_col_at, float(light[0]), float(light[1]), float(light[2]));
        for (const SampleRawMesh& mesh : meshes) {
            // Row vectors: p * world * view * projection, which GL reads
            // column-major as the transposed matrix the shader applies.
            const kvl::Matrix4 world_view_proj = mesh.world * view_proj;
            glUniformMatrix4fv(view_proj_at, 1, GL_FALSE, &world_view_proj.m[0][0]);
            glUniformMatrix4fv(world_at, 1, GL_FALSE, &mesh.world.m[0][0]);
            glUniform4fv(diffuse_at, 1, mesh.diffuse);
            glBindBuffer(GL_ARRAY_BUFFER, mesh.buffers[0]);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.buffers[1]);
            glEnableVertexAttribArray(0);
            glEnableVertexAttribArray(1);
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                  reinterpret_cast<const void*>(offsetof(Vertex, normal)));
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                  reinterpret_cast<const void*>(offsetof(Vertex, uv)));
            glDrawElements(GL_TRIANGLES, mesh.index_count, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    };
    for (int i = 0; i < sample_warm_up_frames; ++i)
        draw();
    state.counters["drawn_pixels"] = sample_drawn_pixels();
    if (!linked || glGetError() != GL_NO_ERROR)
        state.SkipWithError("the raw GL loop did not draw");

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        draw();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    sample_rates["raw"] = fps;
    // The ratios as counters too, when the engine's frames ran before in this run.
    if (sample_rates.count("engine_finished"))
        state.counters["engine_over_raw"] = sample_rates["engine_finished"] / fps;
    if (sample_rates.count("threaded") && sample_rates.count("unthreaded"))
        state.counters["threaded_over_unthreaded"] = sample_rates["threaded"] / sample_rates["unthreaded"];

    // The engine's bindings back before it draws or closes again.
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vertex_shader);
    glDeleteShader(pixel_shader);
    for (SampleRawMesh& mesh : meshes)
        glDeleteBuffers(2, mesh.buffers);
    glBindVertexArray(GLuint(previous_vao));
    glDeleteVertexArrays(1, &vao);
    glBindProgramPipeline(GLuint(previous_pipeline));
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_framebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(2, targets);
}

void sample_print_ratio(const char* what, const char* numerator, const char* denominator) {
    if (sample_rates.count(numerator) && sample_rates.count(denominator) && sample_rates[denominator] > 0)
        std::printf("%s: %.2f (%.1f vs %.1f frames per second)\n", what,
                    sample_rates[numerator] / sample_rates[denominator], sample_rates[numerator],
                    sample_rates[denominator]);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Each benchmark starts one game, so each runs once for a fixed number of frames.
    const int frames = sample_timed_frames();
    benchmark::RegisterBenchmark("BM_SampleSceneFrame", BM_SampleSceneFrame)
        ->ArgName("threaded")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(frames)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SampleSceneFrameFinished", BM_SampleSceneFrameFinished)
        ->Iterations(frames)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RawGlSampleMeshes", BM_RawGlSampleMeshes)
        ->Iterations(frames)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    sample_print_ratio("the engine's frame (finished) over the raw GL loop", "engine_finished", "raw");
    sample_print_ratio("the threaded renderer over the main-thread renderer", "threaded", "unthreaded");
    benchmark::Shutdown();
    return 0;
}
