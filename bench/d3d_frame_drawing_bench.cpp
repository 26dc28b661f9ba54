// Frame drawing through the device: atoms submitted over three layers and drawn by
// render_layers. On the recording twin it gives the engine's CPU time per atom; on
// llvmpipe the frame time beside a raw GL loop (libepoxy, the same context) drawing the
// same meshes with the same GLSL into the same target. The ratio is printed at the end.
#include "d3d9_bench_context.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/shaders/d3d_shader_manager.h"

#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/d3d9/d3d9_recording.h"

#include "../engine/korvelx/tests/support/shader_library_file.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace d3d9;

namespace {

constexpr uint32_t draw_bench_width = 640, draw_bench_height = 480;
constexpr int draw_bench_mesh_count = 16;
const char* const draw_bench_layers[3] = {"opaque", "alpha", "overlay"};

const char* const draw_bench_vertex_code = "#version 330 core\nin vec3 in_POSITION0;\n"
                                           "void main() { gl_Position = vec4(in_POSITION0, 1.0); }\n";
std::string draw_bench_pixel_code(int layer) {
    return "#version 330 core\nvoid main() { out_COLOR0 = vec4(" + std::to_string(0.3 * layer) + ", 0.5, 0.2, 1.0); }\n";
}

// A small triangle of the mesh's own place.
std::vector<float> draw_bench_mesh(int mesh) {
    const float x = -0.9f + 0.1f * float(mesh), y = -0.5f + 0.05f * float(mesh);
    return {x, y, 0.5f, x + 0.05f, y + 0.1f, 0.5f, x + 0.1f, y, 0.5f};
}

class DrawBenchMesh : public kvl::GeometryProducer {
public:
    explicit DrawBenchMesh(int mesh) : positions(draw_bench_mesh(mesh)) {}
    void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override {
        channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION}};
        vertex_count = 3;
    }
    void produce(void* destination, uint32_t first, uint32_t vertices) override {
        std::memcpy(destination, positions.data() + first * 3, vertices * 12);
    }
    std::vector<float> positions;
};

// What every device of the run shares: threads, engine, files, environment.
struct DrawBenchWorld {
    std::filesystem::path folder;
    std::unique_ptr<kvl::Korvel> engine;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::RenderingEnvironment> environment;
    kvl::RenderDeviceResourceInterface resources;
    kvl::VariantMap capabilities;

    DrawBenchWorld() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        folder = std::filesystem::temp_directory_path() / ("kvl_draw_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        kvl_test::ShaderLibraryFile file;
        for (int layer = 0; layer < 3; ++layer)
            file.add_simple_shader("s" + std::to_string(layer), draw_bench_vertex_code, draw_bench_pixel_code(layer),
                                   draw_bench_layers[layer]);
        std::ofstream(folder / "bench.korvel", std::ios::binary) << file.bytes();
        engine = std::make_unique<kvl::Korvel>();
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.string() + "/"));
        environment = std::make_unique<kvl::RenderingEnvironment>(false);
    }
    ~DrawBenchWorld() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

DrawBenchWorld& draw_bench_world() {
    static DrawBenchWorld world;
    return world;
}

// A device with the shaders, three layers, the meshes and atoms spread over the layers.
struct DrawBenchScene {
    std::optional<recording::Recording> recorder;
    std::unique_ptr<kvl::wd3d::D3DRenderDevice> device;
    kvl::RenderLayers layers;
    std::deque<kvl::RenderTemplate> templates;
    std::vector<std::unique_ptr<DrawBenchMesh>> meshes;
    std::vector<kvl::RenderAtom> atoms;

    DrawBenchScene(bool record, size_t atom_count) {
        DrawBenchWorld& world = draw_bench_world();
        if (record)
            recorder.emplace();
        device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
        device->set_capability_map(&world.capabilities);
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = float(draw_bench_width);
        parameters.resolution_size[1] = float(draw_bench_height);
        parameters.windowed_mode = true;
        parameters.adapter_index = 0;
        if (!device->set_up_mode(parameters)) {
            std::fprintf(stderr, "no device: the layer needs Mesa's EGL surfaceless platform\n");
            std::exit(1);
        }
        device->shader_manager().load_library("bench");
        for (int layer = 0; layer < 3; ++layer) {
            kvl::RenderLayer& made = layers.emplace_back();
            made.name = kvl::idstring(draw_bench_layers[layer]);
            made.sort_mode = layer == 0 ? kvl::RenderLayer::SORT_SHADER : kvl::RenderLayer::SORT_BACK_FRONT;
            kvl::RenderTemplate& with = templates.emplace_back();
            const kvl::idstring shader(("s" + std::to_string(layer)).c_str());
            with.entries().push_back({shader, device->shader_manager().shader_handles().at(shader)});
        }
        layers[0].clear_flags = kvl::CLEAR_TARGET;
        device->set_layers(&layers);
        for (int mesh = 0; mesh < draw_bench_mesh_count; ++mesh)
            meshes.push_back(std::make_unique<DrawBenchMesh>(mesh));
        atoms.resize(atom_count);
        for (size_t i = 0; i < atom_count; ++i) {
            kvl::RenderAtom& atom = atoms[i];
            atom.primitive_kind = 3;
            atom.primitive_count = 1;
            atom.render_template = &templates[i % 3];
            atom.geometry = {meshes[i % draw_bench_mesh_count].get()};
            atom.sort_depth = float(i % 97);
        }
        device->state_shadow().set_render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    ~DrawBenchScene() {
        atoms.clear();
        meshes.clear();
        device.reset();
    }

    void frame() {
        device->begin_scene();
        for (const kvl::RenderAtom& atom : atoms)
            device->submit_atom(atom);
        device->render_layers();
    }
};

void BM_EngineAtomsRecorded(benchmark::State& state) {
    DrawBenchScene scene(true, size_t(state.range(0)));
    for (auto _ : state) {
        scene.frame();
        state.PauseTiming();
        scene.recorder->clear_calls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["time_per_atom"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EngineFrameGl(benchmark::State& state) {
    DrawBenchScene scene(false, size_t(state.range(0)));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        scene.frame();
        glFinish();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    bench::rates["engine_" + std::to_string(state.range(0))] = double(state.iterations()) / seconds;
}

// The same triangles and GLSL straight through GL, on the device's context and target.
void BM_RawGlFrame(benchmark::State& state) {
    DrawBenchScene scene(false, 1);
    scene.frame(); // the device's target and context are current from here on
    const size_t atom_count = size_t(state.range(0));
    auto compile = [](GLenum kind, const std::string& code) {
        const GLuint shader = glCreateShader(kind);
        const char* text = code.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint programs[3];
    for (int layer = 0; layer < 3; ++layer) {
        std::string pixel = draw_bench_pixel_code(layer);
        pixel.insert(pixel.find('\n') + 1, "out vec4 out_COLOR0;\n");
        programs[layer] = glCreateProgram();
        glAttachShader(programs[layer], compile(GL_VERTEX_SHADER, draw_bench_vertex_code));
        glAttachShader(programs[layer], compile(GL_FRAGMENT_SHADER, pixel));
        glBindAttribLocation(programs[layer], 0, "in_POSITION0");
        glLinkProgram(programs[layer]);
    }
    GLint previous_pipeline = 0, previous_vao = 0;
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &previous_pipeline);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_vao);
    GLuint vao = 0, buffers[draw_bench_mesh_count];
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(draw_bench_mesh_count, buffers);
    for (int mesh = 0; mesh < draw_bench_mesh_count; ++mesh) {
        const std::vector<float> positions = draw_bench_mesh(mesh);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[mesh]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(), GL_STATIC_DRAW);
    }
    glEnableVertexAttribArray(0);
    glDisable(GL_CULL_FACE);

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int layer = 0; layer < 3; ++layer) {
            glUseProgram(programs[layer]);
            for (size_t i = size_t(layer); i < atom_count; i += 3) {
                glBindBuffer(GL_ARRAY_BUFFER, buffers[i % draw_bench_mesh_count]);
                glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
                glDrawArrays(GL_TRIANGLES, 0, 3);
            }
        }
        glFinish();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    bench::rates["raw_" + std::to_string(state.range(0))] = double(state.iterations()) / seconds;

    glUseProgram(0);
    for (GLuint program : programs)
        glDeleteProgram(program);
    glDeleteBuffers(draw_bench_mesh_count, buffers);
    glBindVertexArray(GLuint(previous_vao));
    glDeleteVertexArrays(1, &vao);
    glBindProgramPipeline(GLuint(previous_pipeline));
}

BENCHMARK(BM_EngineAtomsRecorded)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFrameGl)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawGlFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(
        argc, argv,
        {{"engine_1000", "raw_1000", "frames of 1,000 atoms"}, {"engine_10000", "raw_10000", "frames of 10,000 atoms"}},
        1);
}
