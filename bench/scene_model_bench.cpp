// Scene models on a started game: get_model spawns per second of a
// 200-object description beside cloning the same objects with a bare
// CloneManager, and one frame of 5,000 sleeping scene models beside a loop
// over 5,000 flags.
#include "bench_game_fixture.h"
#include "bench_korvel_file.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader.h"
#include "scene/models/scene_model_loader_data.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/objects/clone_manager.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int scene_bench_model_count = 200;

std::string scene_bench_description() {
    std::string xml = "<dynamic_object>\n<korvel file=\"units/bench.korvel\" orientation_object=\"m_0\"/>\n";
    for (int i = 0; i < scene_bench_model_count; ++i)
        xml += "<object name=\"m_" + std::to_string(i) + "\" max_distance=\"" +
               std::to_string(100 + i) + "\"/>\n";
    return xml + "</dynamic_object>\n";
}

struct SceneModelGame {
    SceneModelGame() : game(files()) {}
    static const bench::GameFiles& files() {
        static const bench::GameFiles value = [] {
            bench::GameFiles f;
            f.folder_prefix = "kvl_scene_model_bench_";
            f.extra_files = {{"units/bench.korvel", bench::korvel_file_of_models(scene_bench_model_count)},
                             {"data/objects/bench.xml", scene_bench_description()},
                             {"data/objects/small.xml", "<dynamic_object><korvel file=\"units/bench.korvel\" "
                                                        "orientation_object=\"m_0\"/><object name=\"m_0\"/>"
                                                        "</dynamic_object>"}};
            return f;
        }();
        return value;
    }
    bench::StartedGame game;
};

SceneModelGame& scene_model_game() {
    static SceneModelGame* game = new SceneModelGame;
    return *game;
}

void BM_GetModel(benchmark::State& state) {
    scene_model_game();
    SceneModelLoader loader;
    const kvl::Vector3 at(10.0f, 20.0f, 30.0f);
    for (auto _ : state) {
        std::unique_ptr<SceneModel> model(
            loader.get_model(nullptr, "bench.xml", at, kvl::GQuat(), kvl::idstring("bench"), kvl::idstring("bench")));
        if (!model) {
            state.SkipWithError("no scene model");
            return;
        }
        benchmark::DoNotOptimize(model->root());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetModel)->Unit(benchmark::kMicrosecond);

// The clone step alone, on the same cached objects.
void BM_BareClone(benchmark::State& state) {
    scene_model_game();
    SceneModelLoader loader;
    SceneModelLoader::DynamicObjectData* data = loader.load_object_file("bench.xml", true, kvl::idstring("bench"));
    SceneModelLoader::KvlDatabase* korvel = data ? loader.open_korvel_file(*data, true, kvl::idstring()) : nullptr;
    if (!korvel) {
        state.SkipWithError("the description did not load");
        return;
    }
    std::vector<kvl::PersistentObject*> roots;
    for (const auto& [name, settings] : data->_object_settings)
        if (const auto found = korvel->_object_map.find(name); found != korvel->_object_map.end())
            roots.push_back(found->second);
    kvl::CloneManager clones;
    for (auto _ : state)
        clones.release(clones.clone(roots));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareClone)->Unit(benchmark::kMicrosecond);

constexpr int sleeping_model_count = 5000;

// Both halves of 5,000 one-object scene models that sleep: each runs its
// (empty) sleep list.
void BM_SleepingSceneModelsFrame(benchmark::State& state) {
    scene_model_game();
    SceneModelLoader loader;
    std::vector<std::unique_ptr<SceneModel>> models;
    for (int i = 0; i < sleeping_model_count; ++i)
        models.emplace_back(loader.get_model(nullptr, "small.xml", kvl::Vector3(), kvl::GQuat(), kvl::idstring("bench"),
                                             kvl::idstring("bench")));
    for (const auto& model : models)
        if (!model || model->awake()) {
            state.SkipWithError("a model is missing or awake");
            return;
        }
    for (auto _ : state) {
        for (const auto& model : models)
            model->update();
        for (const auto& model : models)
            model->finish_update();
    }
    state.SetItemsProcessed(state.iterations() * sleeping_model_count);
}
BENCHMARK(BM_SleepingSceneModelsFrame)->Unit(benchmark::kMicrosecond);

void BM_FlagLoop(benchmark::State& state) {
    std::vector<char> flags(sleeping_model_count, 0);
    for (auto _ : state) {
        int awake = 0;
        for (char flag : flags)
            awake += flag;
        benchmark::DoNotOptimize(awake);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * sleeping_model_count);
}
BENCHMARK(BM_FlagLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
