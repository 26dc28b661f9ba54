// Skinning matrices of 10,000 bones per second (the skin's post-load pass)
// beside a glm loop of the same affine products over the same matrices; and
// the template database's load and rebuild of three configurations of
// 2,000 templates each beside pugixml parsing the same three files. Compare
// the pairs' times in one run.
#include "korvelx/scene/object3d.h"
#include "korvelx/materials/render_template_database.h"
#include "korvelx/geometry/skin_bones.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#if defined(KVL_BENCH_PUGIXML)
#include <pugixml.hpp>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const int kBones = 10000;
const int kTemplates = std::getenv("KVL_BENCH_SMOKE") ? 60 : 2000;
const char* const kConfigs[] = {"base.xml", "level.xml", "mod.xml"};

kvl::Matrix4 random_affine(std::mt19937& random) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    kvl::Matrix4 m = kvl::Matrix4::identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = value(random);
    return m;
}

struct SkinScene {
    SkinScene() : bones(kBones) {
        std::mt19937 random(7);
        for (kvl::Object3D& bone : bones) {
            bone.set_local_position({float(random() % 100), 1.0f, 2.0f});
            skin.bones.push_back(&bone);
            skin.bind_matrices.push_back(random_affine(random));
        }
        skin.offset_matrix = random_affine(random);
    }
    std::vector<kvl::Object3D> bones;
    kvl::SkinBones skin;
};

void skinning_matrices(benchmark::State& state) {
    SkinScene scene;
    for (auto _ : state) {
        scene.skin.post_load();
        benchmark::DoNotOptimize(scene.skin.skin_matrices().data());
    }
    state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(skinning_matrices);

// Row-vector affine products as glm column-major products: the transposes.
glm::mat4 as_glm(const kvl::Matrix4& m) {
    glm::mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = m.m[r][c];
    return glm::transpose(out);
}

void skinning_matrices_glm(benchmark::State& state) {
    SkinScene scene;
    std::vector<glm::mat4> binds, worlds, results(kBones);
    for (int i = 0; i < kBones; ++i) {
        binds.push_back(as_glm(scene.skin.bind_matrices[i]));
        worlds.push_back(as_glm(scene.bones[i].world_transform()));
    }
    const glm::mat4 offset = as_glm(scene.skin.offset_matrix);
    for (auto _ : state) {
        for (int i = 0; i < kBones; ++i) {
            glm::mat4 m = offset * worlds[i] * binds[i];
            m[0][3] = m[1][3] = m[2][3] = 0.0f;
            m[3] = glm::vec4(m[3].x, m[3].y, m[3].z, 1.0f);
            results[i] = m;
        }
        benchmark::DoNotOptimize(results.data());
    }
    state.SetItemsProcessed(state.iterations() * kBones);
}
BENCHMARK(skinning_matrices_glm);

// Three configurations: the later two redefine every other template of the first.
struct TemplateFolder {
    TemplateFolder() {
        path = std::filesystem::temp_directory_path() / ("kvl_template_bench_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
        for (int c = 0; c < 3; ++c) {
            std::string text = "<korvel_render_system>\n<render_templates>\n";
            for (int i = c; i < kTemplates; i += c == 0 ? 1 : 2) {
                const std::string n = std::to_string(i);
                text += "<render_template name=\"t" + n + "\" sort_value=\"" + std::to_string(i % 17) +
                        "\" bind_shader_parameters=\"true\">\n"
                        "  <technique name=\"default\"><method name=\"lit_sm3\" platforms=\"PCD3D9\" "
                        "required_caps=\"sm3\"/><method name=\"lit_" + n + "\"/></technique>\n"
                        "  <technique name=\"shadow_caster\"><method name=\"shadow\"/></technique>\n"
                        "  <technique name=\"depth\"><method name=\"depth\"/></technique>\n"
                        "  <shader_input_declaration><variable type=\"scalar\" name=\"gloss\" min=\"0\" max=\"1\"/>"
                        "<variable type=\"texture\" name=\"diffuse\" expects_gamma_corrected=\"true\"/>"
                        "</shader_input_declaration>\n</render_template>\n";
            }
            text += "</render_templates>\n</korvel_render_system>\n";
            std::ofstream(path / kConfigs[c], std::ios::binary) << text;
        }
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(path.string() + "/"));
    }
    ~TemplateFolder() {
        files.reset();
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
    std::unique_ptr<kvl::VirtualFileSystem> files;
};

void template_database_load_three(benchmark::State& state) {
    TemplateFolder folder;
    for (auto _ : state) {
        kvl::RenderTemplateDatabase database;
        for (const char* name : kConfigs)
            database.load_config(name, 0);
        benchmark::DoNotOptimize(database.find("t1"));
    }
    state.counters["rebuilds"] = benchmark::Counter(double(state.iterations() * 3), benchmark::Counter::kIsRate);
}
BENCHMARK(template_database_load_three)->Unit(benchmark::kMillisecond);

#if defined(KVL_BENCH_PUGIXML)
void pugixml_parse_three(benchmark::State& state) {
    TemplateFolder folder;
    for (auto _ : state) {
        for (const char* name : kConfigs) {
            pugi::xml_document document;
            benchmark::DoNotOptimize(document.load_file((folder.path / name).c_str()));
        }
    }
    state.counters["files"] = benchmark::Counter(double(state.iterations() * 3), benchmark::Counter::kIsRate);
}
BENCHMARK(pugixml_parse_three)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
