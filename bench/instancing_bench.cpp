// 10,000 instances of one small mesh per frame on Mesa's llvmpipe, three ways:
// model instances batched by the atom batcher manager (one instanced draw per
// batch), one model drawn per instance through the device, and one raw
// glDrawElementsInstanced of the same mesh on the device's context. Each
// frame ends when GL has drawn it; the ratios are printed at the end and are
// counters of the raw line, which runs last.
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/shaders/d3d_shader_manager.h"

#include "korvelx/render/atom_batcher_manager.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/korvel.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/render/modelinstance.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/geometry/vertex_stream.h"

#include "../engine/korvelx/tests/support/shader_library_file.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kvl::idstring;

constexpr uint32_t instancing_width = 640, instancing_height = 480;
constexpr int instancing_grid = 100; // instances per row and per column
constexpr int instancing_count = instancing_grid * instancing_grid;
// A quad a little smaller than its grid cell, in clip units.
constexpr float instancing_half_size = 0.008f;

const char* const instancing_structs = R"(<instance_structs>
  <instance_struct name="grid" instances_per_batch="100">
    <variable type="world_tm" name="world_tm"/>
  </instance_struct>
</instance_structs>)";

// The batch's matrices (the struct's "world_tm", read by the "ref_" rule) by the
// instance index of the batcher's per-instance stream.
const char* const instanced_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec4 in_POSITION1;
uniform mat4 ref_world_tm[100];
void main() { gl_Position = ref_world_tm[int(in_POSITION1.x)] * vec4(in_POSITION0, 1.0); }
)";
const char* const single_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
uniform mat4 world_matrix;
void main() { gl_Position = world_matrix * vec4(in_POSITION0, 1.0); }
)";
const char* const instancing_pixel_code = R"(#version 330 core
void main() { out_COLOR0 = vec4(0.9, 0.6, 0.2, 1.0); }
)";
// The raw loop's matrices come as four per-instance attributes.
const char* const raw_instanced_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec4 world_row0;
in vec4 world_row1;
in vec4 world_row2;
in vec4 world_row3;
void main() { gl_Position = mat4(world_row0, world_row1, world_row2, world_row3) * vec4(in_POSITION0, 1.0); }
)";

const float instancing_quad[4][3] = {{-instancing_half_size, -instancing_half_size, 0.5f},
                                     {instancing_half_size, -instancing_half_size, 0.5f},
                                     {instancing_half_size, instancing_half_size, 0.5f},
                                     {-instancing_half_size, instancing_half_size, 0.5f}};
const uint16_t instancing_quad_indices[6] = {0, 1, 2, 2, 3, 0};

// Where instance i sits: the grid's cells over the whole target.
kvl::Vector3 instancing_place(int i) {
    const float step = 2.0f / float(instancing_grid);
    return {-1.0f + step * (float(i % instancing_grid) + 0.5f), -1.0f + step * (float(i / instancing_grid) + 0.5f),
            0.0f};
}

struct InstancingTemplates : kvl::ModelTemplateSource {
    kvl::RenderTemplate* find(idstring name) override { return kvl::find_render_template(templates, name); }
    uint32_t generation() const override { return 1; }
    const std::vector<idstring>& technique_names() const override { return techniques; }
    std::vector<kvl::RenderTemplate> templates;
    std::vector<idstring> techniques{"default"};
};

// The device with both shaders, one layer, the mesh, its models and the manager.
struct InstancingScene {
    std::filesystem::path folder;
    std::unique_ptr<kvl::Korvel> engine;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::RenderingEnvironment> environment;
    kvl::RenderDeviceResourceInterface resources;
    kvl::VariantMap capabilities;
    std::unique_ptr<kvl::wd3d::D3DRenderDevice> device;
    kvl::RenderLayers layers;
    InstancingTemplates templates;

    kvl::ObjectDatabase database;
    kvl::Geometry geometry{{{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 4};
    kvl::Topology topology{kvl::TRIANGLE_LIST, {0, 1, 2, 2, 3, 0}, {}};
    kvl::PassThroughGP producer;
    kvl::TopologyIP indices;
    kvl::Material batched_material, single_material;
    std::unique_ptr<kvl::Model> batched_source;
    std::vector<std::unique_ptr<kvl::Model>> models;
    std::unique_ptr<kvl::atombatcher::AtomBatcherManager> manager;
    std::vector<std::unique_ptr<kvl::atombatcher::ModelInstance>> instances;

    bool make() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (!kvl::ThreadManager::instance())
            new kvl::ThreadManager("Main");
        folder = std::filesystem::temp_directory_path() / ("kvl_instancing_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        kvl_test::ShaderLibraryFile library;
        library.add_simple_shader("batched", instanced_vertex_code, instancing_pixel_code, "opaque");
        library.add_simple_shader("single", single_vertex_code, instancing_pixel_code, "opaque");
        std::ofstream(folder / "bench.korvel", std::ios::binary) << library.bytes();
        engine = std::make_unique<kvl::Korvel>();
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.string() + "/"));
        environment = std::make_unique<kvl::RenderingEnvironment>(false);

        device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
        device->set_capability_map(&capabilities);
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = float(instancing_width);
        parameters.resolution_size[1] = float(instancing_height);
        parameters.windowed_mode = true;
        parameters.adapter_index = 0;
        if (!device->set_up_mode(parameters))
            return false;
        kvl::RenderDeviceResourceInterface::register_device(device.get());
        device->shader_manager().load_library("bench");
        kvl::RenderLayer& layer = layers.emplace_back();
        layer.name = idstring("opaque");
        layer.sort_mode = kvl::RenderLayer::SORT_SHADER;
        layer.clear_flags = kvl::CLEAR_TARGET;
        device->set_layers(&layers);
        device->state_shadow().set_render_state(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_NONE);

        for (const char* name : {"batched", "single"}) {
            kvl::RenderTemplate made;
            made.set_name(idstring(name));
            made.entries() = {{idstring(name), device->shader_manager().shader_handles().at(idstring(name))}};
            templates.templates.push_back(made);
        }
        kvl::reset_atom_mergers();
        kvl::register_atom_merger("default", &kvl::never_merge_atoms);
        kvl::model_render_context() = {nullptr, 0, &templates};

        const kvl::vertexstream stream(geometry);
        for (uint32_t v = 0; v < 4; ++v)
            std::memcpy(stream.find_channel(kvl::CK_POSITION).element(v), instancing_quad[v], 12);
        producer.set_geometry(&geometry);
        producer.set_database(&database);
        indices.set_topology(&topology);
        batched_material.set_name("batched");
        batched_material.set_render_template_name("batched");
        single_material.set_name("single");
        single_material.set_render_template_name("single");

        manager = std::make_unique<kvl::atombatcher::AtomBatcherManager>();
        manager->read_instance_structs(instancing_structs);
        batched_source = make_model(batched_material);
        for (int i = 0; i < instancing_count; ++i) {
            auto instance = std::make_unique<kvl::atombatcher::ModelInstance>(*batched_source, idstring("grid"),
                                                                              idstring(""));
            instance->set_local_position(instancing_place(i));
            instance->update_world_transform();
            instances.push_back(std::move(instance));
            auto model = make_model(single_material);
            model->set_local_position(instancing_place(i));
            model->update_world_transform();
            models.push_back(std::move(model));
        }
        return true;
    }

    std::unique_ptr<kvl::Model> make_model(kvl::Material& material) {
        auto model = std::make_unique<kvl::Model>();
        kvl::RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        atom.geometry = {&producer};
        atom.indices = &indices;
        atom.primitive_count = 2;
        atom.vertex_count = 4;
        model->set_atoms({atom}, {&material});
        model->apply_materials();
        model->set_skip_frustum_test(true);
        return model;
    }

    ~InstancingScene() {
        instances.clear();
        manager.reset();
        models.clear();
        batched_source.reset();
        kvl::model_render_context() = {};
        kvl::reset_atom_mergers();
        if (device)
            kvl::RenderDeviceResourceInterface::unregister_device(device.get());
        device.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void batched_frame() {
        device->begin_scene();
        for (auto& instance : instances)
            instance->render(*device);
        manager->render(*device);
        device->render_layers();
        glFinish();
    }
    void per_instance_frame() {
        device->begin_scene();
        for (auto& model : models)
            model->render(*device);
        device->render_layers();
        glFinish();
    }
};

InstancingScene& instancing_scene() {
    static InstancingScene scene;
    static const bool made = scene.make();
    if (!made) {
        std::fprintf(stderr, "no device: the device needs Mesa's EGL surfaceless platform\n");
        std::exit(1);
    }
    return scene;
}

std::map<std::string, double> instancing_rates;

// Pixels of the instances' colour in the bound read target: each way must
// draw the whole grid for its rate to count.
size_t instancing_covered_pixels() {
    std::vector<uint8_t> pixels(size_t(instancing_width) * instancing_height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(instancing_width), GLsizei(instancing_height), GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    size_t covered = 0;
    for (size_t at = 0; at < pixels.size(); at += 4)
        covered += pixels[at] > 200 && pixels[at + 1] > 120 && pixels[at + 1] < 180 && pixels[at + 2] < 80;
    return covered;
}

template <class Frame>
void instancing_measure(benchmark::State& state, const char* name, Frame frame) {
    frame();
    state.counters["covered_pixels"] = double(instancing_covered_pixels());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = double(state.iterations()) / seconds;
    state.SetItemsProcessed(state.iterations() * instancing_count);
    state.counters["fps"] = fps;
    instancing_rates[name] = fps;
}

void BM_BatchedInstances(benchmark::State& state) {
    InstancingScene& scene = instancing_scene();
    instancing_measure(state, "batched", [&] { scene.batched_frame(); });
}

void BM_DrawPerInstance(benchmark::State& state) {
    InstancingScene& scene = instancing_scene();
    instancing_measure(state, "per_instance", [&] { scene.per_instance_frame(); });
}

GLuint instancing_compile(GLenum kind, const std::string& code) {
    const GLuint shader = glCreateShader(kind);
    const char* text = code.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// The same quad and matrices in one glDrawElementsInstanced, on the device's context and target.
void BM_RawDrawElementsInstanced(benchmark::State& state) {
    InstancingScene& scene = instancing_scene();
    scene.per_instance_frame(); // the device's target and context are current from here on
    std::string pixel = instancing_pixel_code;
    pixel.insert(pixel.find('\n') + 1, "out vec4 out_COLOR0;\n");
    const GLuint program = glCreateProgram();
    const GLuint vertex_shader = instancing_compile(GL_VERTEX_SHADER, raw_instanced_vertex_code);
    const GLuint pixel_shader = instancing_compile(GL_FRAGMENT_SHADER, pixel);
    glAttachShader(program, vertex_shader);
    glAttachShader(program, pixel_shader);
    glBindAttribLocation(program, 0, "in_POSITION0");
    for (int row = 0; row < 4; ++row)
        glBindAttribLocation(program, GLuint(1 + row), ("world_row" + std::to_string(row)).c_str());
    glLinkProgram(program);

    GLint previous_pipeline = 0, previous_vao = 0;
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &previous_pipeline);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_vao);
    GLuint vao = 0, buffers[3];
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindProgramPipeline(0);
    glGenBuffers(3, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof instancing_quad, instancing_quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof instancing_quad_indices, instancing_quad_indices, GL_STATIC_DRAW);
    // The models' world matrices, written each frame as the batcher writes its instance data.
    std::vector<kvl::Matrix4> worlds;
    for (auto& model : scene.models)
        worlds.push_back(model->world_transform());
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(worlds.size() * sizeof(kvl::Matrix4)), nullptr, GL_STREAM_DRAW);
    for (int row = 0; row < 4; ++row) {
        glEnableVertexAttribArray(GLuint(1 + row));
        glVertexAttribPointer(GLuint(1 + row), 4, GL_FLOAT, GL_FALSE, sizeof(kvl::Matrix4),
                              reinterpret_cast<const void*>(size_t(16 * row)));
        glVertexAttribDivisor(GLuint(1 + row), 1);
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);

    instancing_measure(state, "raw", [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(worlds.size() * sizeof(kvl::Matrix4)), worlds.data());
        glDrawElementsInstanced(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, GLsizei(worlds.size()));
        glFinish();
    });
    // The ratios as counters too, when the other two ran before in this run.
    if (instancing_rates.count("batched") && instancing_rates.count("per_instance")) {
        state.counters["batched_over_raw"] = instancing_rates["batched"] / instancing_rates["raw"];
        state.counters["batched_over_per_instance"] =
            instancing_rates["batched"] / instancing_rates["per_instance"];
    }

    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vertex_shader);
    glDeleteShader(pixel_shader);
    glDeleteBuffers(3, buffers);
    glBindVertexArray(GLuint(previous_vao));
    glDeleteVertexArrays(1, &vao);
    glBindProgramPipeline(GLuint(previous_pipeline));
}

BENCHMARK(BM_BatchedInstances)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawPerInstance)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawDrawElementsInstanced)->Unit(benchmark::kMillisecond)->UseRealTime();

void instancing_print_ratio(const char* what, const char* numerator, const char* denominator) {
    if (instancing_rates.count(numerator) && instancing_rates.count(denominator) && instancing_rates[denominator] > 0)
        std::printf("%s: %.2f (%.1f vs %.1f frames of %d instances per second)\n", what,
                    instancing_rates[numerator] / instancing_rates[denominator], instancing_rates[numerator],
                    instancing_rates[denominator], instancing_count);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    instancing_print_ratio("batched instances over one draw per instance", "batched", "per_instance");
    instancing_print_ratio("batched instances over raw glDrawElementsInstanced", "batched", "raw");
    benchmark::Shutdown();
    return 0;
}
