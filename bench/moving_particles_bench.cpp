// The fused acceleration-integration simulator and the billboard
// visualizer's process over 10^5 and 10^6 records, beside memcpy of the same
// bytes and a strided multiply-add over the same records (the memory-bound
// floor). Each reports particles per second on one thread.
#include "particlesystem/billboard_groups.h"
#include "particlesystem/effect_manager.h"
#include "particlesystem/operator_creators.h"
#include "particlesystem/simulators.h"
#include "particlesystem/visualizers.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace effects_tng;

// The simulator's channels: VELOCITY, then POSITION.
const std::vector<Channel> moving = {VELOCITY, POSITION};
// The visualizer's: POSITION, COLOR.
const std::vector<Channel> drawn = {POSITION, COLOR};

kvl::Node parse(const char* xml) {
    kvl::Node element;
    kvl::parse_xml_into(element, xml);
    return element;
}

int32_t records(const benchmark::State& state) {
    return std::getenv("KVL_BENCH_SMOKE") ? 1000 : static_cast<int32_t>(state.range(0));
}

void zero(Particles& block) {
    std::memset(block.data, 0, static_cast<size_t>(block.count) * static_cast<size_t>(block.stride));
}

void BM_FusedAccelerationIntegration(benchmark::State& state) {
    CreationContext context;
    const auto op = create_simulator(parse(R"(<simulatorstack><constantacceleration acceleration="0 0 -981" )"
                                           R"(relative="world"/><velocityintegrator channel="world"/>)"
                                           R"(</simulatorstack>)"),
                                     context);
    Particles block(records(state), moving);
    zero(block);
    // Velocity, then velocity and position.
    const uint32_t indices[] = {0, 0, 1};
    const Vec4 time{0, 0, 0, 0};
    const Vec4 dt{0.01f, 0.01f, 0.01f, 0.01f};
    const SpawnFrame frame;
    for (auto _ : state) {
        const uint32_t* cursor = indices;
        ParticleBounds bounds;
        SimulatorArgs args;
        args.block = &block;
        args.bounds = &bounds;
        args.cursor = &cursor;
        args.time = &time;
        args.dt = &dt;
        args.frame = &frame;
        op->process(args);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block.count);
}

void BM_BillboardProcess(benchmark::State& state) {
    EffectManager::Options options;
    options.threaded = false;
    EffectManager manager(options);
    CreationContext context;
    context.manager = &manager;
    auto op = create_visualizer(
        parse(R"(<visualizerstack><billboard texture="t" size_input="constant" size="4" color_input="channel" )"
              R"(opacity_input="constant" opacity="255" rotation_input="constant" rotation="0" uv_size="1" )"
              R"(uv_offset_input="constant" uv_offset="0"/></visualizerstack>)"),
        context);
    Particles block(records(state), drawn);
    zero(block);
    std::vector<int32_t> billboards, lights, models;
    ReserveArgs reserve;
    reserve.particle_count = block.count;
    reserve.billboard_ranges = &billboards;
    reserve.light_ranges = &lights;
    reserve.model_ranges = &models;
    op->reserve_ranges(reserve);
    manager.set(0).billboard_groups().prepare();
    const uint32_t indices[] = {0, 1};
    for (auto _ : state) {
        const uint32_t* cursor = indices;
        const int32_t* range = billboards.data();
        VisualizerArgs args;
        args.block = &block;
        args.cursor = &cursor;
        args.billboard_range = &range;
        op->process(args);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block.count);
    op.reset();
}

void BM_MemcpySameBytes(benchmark::State& state) {
    Particles from(records(state), moving);
    Particles to(records(state), moving);
    zero(from);
    const size_t bytes = static_cast<size_t>(from.count) * static_cast<size_t>(from.stride);
    for (auto _ : state) {
        std::memcpy(to.data, from.data, bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * from.count);
}

void BM_StridedMultiplyAdd(benchmark::State& state) {
    Particles block(records(state), moving);
    zero(block);
    for (auto _ : state) {
        for (uint32_t c = 0; c < 2; ++c) {
            unsigned char* channel = block.data + block.offsets[c];
            for (int32_t i = 0; i < block.count; ++i, channel += block.stride) {
                float* v = reinterpret_cast<float*>(channel);
                for (int k = 0; k < 4; ++k)
                    v[k] = v[k] * 0.5f + 1.0f;
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block.count);
}

BENCHMARK(BM_FusedAccelerationIntegration)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BillboardProcess)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameBytes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StridedMultiplyAdd)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
