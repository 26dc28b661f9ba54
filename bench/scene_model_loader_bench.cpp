// Reading an object description of 200 object tags with its korvel file of
// 200 models on a started game: cold (the korvel file read and indexed
// too), with the korvel data already cached, and beside parsing the same
// XML alone with the engine's reader.
#include "bench_game_fixture.h"

#include "scene/scene_model_loader.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/geometry/topology_ip.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/material_group.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_document.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int bench_model_count = 200;

// The korvel file: one material and its group, then per model a geometry of
// 24 positions, its triangles, both producers and the model.
std::string bench_korvel_file() {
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
    for (int i = 0; i < bench_model_count; ++i) {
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

std::string bench_description() {
    std::string xml = "<dynamic_object>\n<korvel file=\"units/bench.korvel\" orientation_object=\"m_0\"/>\n";
    for (int i = 0; i < bench_model_count; ++i)
        xml += "<object name=\"m_" + std::to_string(i) + "\" shadow_caster=\"true\" max_distance=\"" +
               std::to_string(100 + i) + "\"/>\n";
    return xml + "</dynamic_object>\n";
}

struct LoaderGame {
    LoaderGame() : game(files()) {}
    static const bench::GameFiles& files() {
        static const bench::GameFiles value = [] {
            bench::GameFiles f;
            f.folder_prefix = "kvl_loader_bench_";
            f.extra_files = {
                {"units/bench.korvel", bench_korvel_file()},
                {"data/objects/bench.xml", bench_description()},
                {"data/objects/keeper.xml",
                 "<dynamic_object><korvel file=\"units/bench.korvel\" orientation_object=\"m_0\"/></dynamic_object>"},
            };
            return f;
        }();
        return value;
    }
    bench::StartedGame game;
};

// The game, with the korvel file and the descriptions in its folder.
LoaderGame& loader_game() {
    static LoaderGame* game = new LoaderGame;
    return *game;
}

void BM_LoadDescriptionCold(benchmark::State& state) {
    loader_game();
    for (auto _ : state) {
        SceneModelLoader loader;
        if (!loader.load_object_file("bench.xml", true, kvl::idstring())) {
            state.SkipWithError("the description did not load");
            return;
        }
        state.PauseTiming();
        loader.purge({}, true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * bench_model_count);
}
BENCHMARK(BM_LoadDescriptionCold)->Unit(benchmark::kMicrosecond);

void BM_LoadDescriptionKorvelCached(benchmark::State& state) {
    loader_game();
    SceneModelLoader loader;
    // Another description keeps the korvel data alive between reads.
    if (!loader.load_object_file("keeper.xml", true, kvl::idstring())) {
        state.SkipWithError("the korvel file did not load");
        return;
    }
    for (auto _ : state) {
        if (!loader.load_object_file("bench.xml", true, kvl::idstring())) {
            state.SkipWithError("the description did not load");
            return;
        }
        state.PauseTiming();
        loader.unload("bench.xml");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * bench_model_count);
}
BENCHMARK(BM_LoadDescriptionKorvelCached)->Unit(benchmark::kMicrosecond);

void BM_ParseDescriptionXmlAlone(benchmark::State& state) {
    loader_game();
    for (auto _ : state) {
        kvl::XMLDocument document;
        if (!document.parse_from_file("\\data\\objects\\bench.xml", 0)) {
            state.SkipWithError("the description did not parse");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * bench_model_count);
}
BENCHMARK(BM_ParseDescriptionXmlAlone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
