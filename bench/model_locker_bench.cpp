// Producing a locked batch's vertices (positions and normals moved into the
// merged model's space, lightmap coordinates scaled, the rest copied),
// beside a plain copy of the same bytes.
#include "scene/locker_geometry.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/pass_through_gp.h"
#include "korvelx/scene/model.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kSources = 4;
constexpr uint32_t kVerticesPerSource = 16000;

struct LockerBenchScene {
    std::vector<std::unique_ptr<kvl::Geometry>> geometries;
    std::vector<std::unique_ptr<kvl::PassThroughGP>> producers;
    std::vector<std::unique_ptr<kvl::Model>> models;
    LockerGeometry merged;

    LockerBenchScene() {
        const kvl::ChannelList channels{{kvl::CT_FLOAT3, kvl::CK_POSITION},
                                        {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                                        {kvl::CT_FLOAT2, kvl::CK_UV0},
                                        {kvl::CT_FLOAT2, kvl::CK_UV3}};
        for (uint32_t s = 0; s < kSources; ++s) {
            geometries.push_back(std::make_unique<kvl::Geometry>(channels, kVerticesPerSource));
            producers.push_back(std::make_unique<kvl::PassThroughGP>());
            producers.back()->set_geometry(geometries.back().get());
            models.push_back(std::make_unique<kvl::Model>());
            models.back()->set_local_position({float(s) * 100.0f, 0.0f, 0.0f});
            models.back()->update_world_transform();
            LockerGeometry::Source source;
            source.producer = producers.back().get();
            source.model = models.back().get();
            merged.add_source(source, channels, kVerticesPerSource);
        }
    }
};

size_t locker_bench_bytes(LockerGeometry& geometry) {
    kvl::ChannelList channels;
    uint32_t count = 0;
    geometry.describe(channels, count);
    size_t stride = 0;
    for (const kvl::ChannelDecl& channel : channels)
        stride += locker_channel_size(channel.type);
    return stride * count;
}

void BM_LockerGeometryProduce(benchmark::State& state) {
    LockerBenchScene scene;
    std::vector<unsigned char> out(locker_bench_bytes(scene.merged));
    for (auto _ : state) {
        scene.merged.produce(out.data(), 0, scene.merged.vertex_count());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["vertices/s"] =
        benchmark::Counter(double(scene.merged.vertex_count()), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_LockerGeometryProduce);

void BM_LockerGeometryMemcpy(benchmark::State& state) {
    LockerBenchScene scene;
    std::vector<unsigned char> in(locker_bench_bytes(scene.merged), 1), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["vertices/s"] =
        benchmark::Counter(double(scene.merged.vertex_count()), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_LockerGeometryMemcpy);

} // namespace

BENCHMARK_MAIN();
