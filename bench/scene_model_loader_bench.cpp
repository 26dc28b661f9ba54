// Reading an object description of 200 object tags with its korvel file of
// 200 models on a started game: cold (the korvel file read and indexed
// too), with the korvel data already cached, and beside parsing the same
// XML alone with the engine's reader.
#include "bench_game_fixture.h"
#include "bench_korvel_file.h"

#include "scene/models/scene_model_loader.h"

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
                {"units/bench.korvel", bench::korvel_file_of_models(bench_model_count)},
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
