// Morph production: the four streams a morph target of 10,000 vertices and
// three active expressions hands the device (the base's other channels and
// three of position, tangent and normal) beside memcpy of as many bytes.
#include "scene/models/morph_target.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_atom.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t morph_bench_vertices = 10000;

struct MorphBenchModel {
    explicit MorphBenchModel(const char* name)
        : geometry({{kvl::CT_FLOAT3, kvl::CK_POSITION},
                    {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                    {kvl::CT_FLOAT3, kvl::CK_TANGENT},
                    {kvl::CT_FLOAT2, kvl::CK_UV0}},
                   morph_bench_vertices) {
        producer.set_geometry(&geometry);
        kvl::RenderAtom atom;
        atom.geometry = {&producer};
        model.set_name(kvl::idstring(name));
        model.set_atoms({atom}, {&material});
    }
    kvl::Geometry geometry;
    kvl::PassThroughGP producer;
    kvl::Material material;
    kvl::Model model;
};

struct MorphBenchStage {
    MorphBenchStage() {
        MorphTargetDescription description;
        description.name = kvl::idstring("face");
        description.base = kvl::idstring("base");
        const char* names[] = {"base", "a", "b", "c"};
        for (int i = 0; i < 4; ++i) {
            models.push_back(std::make_unique<MorphBenchModel>(names[i]));
            objects[kvl::idstring(names[i])] = &models.back()->model;
            description.expressions.push_back({kvl::idstring(names[i]), kvl::idstring(names[i])});
        }
        target = std::make_unique<MorphTarget>(description, [this](kvl::idstring name) { return objects[name]; });
        target->set_expressions({{kvl::idstring("a"), 0.3f}, {kvl::idstring("b"), 0.3f}, {kvl::idstring("c"), 0.4f}});
        for (kvl::GeometryProducer* each : models.front()->model.atoms().front().geometry) {
            kvl::ChannelList layout;
            uint32_t count = 0;
            each->describe(layout, count);
            size_t size = 0;
            for (const kvl::ChannelDecl& decl : layout)
                size += kvl::channel_type_size(decl.type);
            streams.push_back(each);
            buffers.emplace_back(size * count);
            bytes += size * count;
        }
    }
    std::vector<std::unique_ptr<MorphBenchModel>> models;
    std::map<kvl::idstring, kvl::Object3D*> objects;
    std::unique_ptr<MorphTarget> target;
    std::vector<kvl::GeometryProducer*> streams;
    std::vector<std::vector<unsigned char>> buffers;
    size_t bytes = 0;
};

void BM_MorphTargetProduce(benchmark::State& state) {
    MorphBenchStage stage;
    for (auto _ : state) {
        for (size_t i = 0; i < stage.streams.size(); ++i)
            stage.streams[i]->produce(stage.buffers[i].data(), 0, morph_bench_vertices);
        benchmark::DoNotOptimize(stage.buffers.back().data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * morph_bench_vertices);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stage.bytes));
}
BENCHMARK(BM_MorphTargetProduce);

void BM_MorphTargetMemcpyBaseline(benchmark::State& state) {
    MorphBenchStage stage;
    std::vector<unsigned char> source(stage.bytes, 1), destination(stage.bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), stage.bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * morph_bench_vertices);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stage.bytes));
}
BENCHMARK(BM_MorphTargetMemcpyBaseline);

} // namespace

BENCHMARK_MAIN();
