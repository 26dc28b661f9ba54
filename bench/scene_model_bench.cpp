// Scene models on a started game: get_model spawns per second of a
// 200-object description beside cloning the same objects with a bare
// CloneManager, and one frame of 5,000 sleeping scene models beside a loop
// over 5,000 flags.
#include "bench_game_fixture.h"
#include "scene/scene_model.h"
#include "scene/scene_model_loader.h"
#include "scene/scene_model_loader_data.h"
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

// The korvel file: one material and its group, then per model a geometry of
// 24 positions, its triangles, both producers and the model.
std::string scene_bench_korvel_file() {
    std::vector<std::unique_ptr<kvl::PersistentObject>> objects;
    const auto keep = [&](auto made) {
        auto* object = made.get();
        objects.push_back(std::move(made));
        return object;
    };
    auto* material = keep(std::make_unique<kvl::Material>());
    material->set_name(kvl::idstring("plain"));
    auto* group = keep(std::make_unique<kvl::MaterialGroup>());
    group->materials() = {material};
    for (int i = 0; i < scene_bench_model_count; ++i) {
        auto* geometry = keep(std::make_unique<kvl::Geometry>(kvl::ChannelList{{kvl::CT_FLOAT3, kvl::CK_POSITION}}, 24));
        std::vector<uint16_t> indices;
        for (uint16_t v = 0; v + 2 < 24; v += 3)
            indices.insert(indices.end(), {v, uint16_t(v + 1), uint16_t(v + 2)});
        auto* topology = keep(std::make_unique<kvl::Topology>(kvl::TRIANGLE_LIST, indices, std::vector<uint8_t>{}));
        auto* index_producer = keep(std::make_unique<kvl::TopologyIP>());
        index_producer->set_topology(topology);
        auto* producer = keep(std::make_unique<kvl::PassThroughGP>());
        producer->set_geometry(geometry);
        auto* model = keep(std::make_unique<kvl::Model>());
        model->set_name(kvl::idstring(("m_" + std::to_string(i)).c_str()));
        kvl::RenderAtom atom;
        atom.primitive_kind = kvl::TRIANGLE_LIST;
        atom.geometry = {producer};
        atom.indices = index_producer;
        atom.primitive_count = static_cast<uint32_t>(indices.size() / 3);
        atom.vertex_count = 24;
        model->set_atoms({atom}, {material});
        model->set_material_source(group, {0});
        model->set_shared_sources(kvl::TRIANGLE_LIST, producer, index_producer);
    }
    kvl::CloneMapping ids;
    for (size_t i = 0; i < objects.size(); ++i)
        ids.add_reference_id(objects[i].get(), static_cast<uint32_t>(i + 1));
    kvl::Archive out("bench.korvel", new kvl::MemoryDataStore, 0, 0, true);
    kvl::write_u32(out, static_cast<uint32_t>(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        kvl::Archive record("record", new kvl::MemoryDataStore, 0, 0, true);
        objects[i]->save(record, ids);
        const auto* store = static_cast<const kvl::MemoryDataStore*>(record.store().get());
        kvl::write_u32(out, objects[i]->type_id());
        kvl::write_u32(out, static_cast<uint32_t>(i + 1));
        kvl::write_u32(out, static_cast<uint32_t>(store->size()));
        out.checked_write(store->data(), static_cast<uint32_t>(store->size()));
    }
    const auto* store = static_cast<const kvl::MemoryDataStore*>(out.store().get());
    return std::string(reinterpret_cast<const char*>(store->data()), store->size());
}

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
            f.extra_files = {{"units/bench.korvel", scene_bench_korvel_file()},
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
