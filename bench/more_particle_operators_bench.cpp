// The fused integrator-ager-teleporter simulator and the trail visualizer's
// process over 10^5 and 10^6 records, beside memcpy of the same bytes and a
// strided multiply-add over the same records (the memory-bound floor); the
// particle-particle collision of n records beside std::sort of n floats.
// Each reports particles per second on one thread.
#include "particlesystem/billboard_groups.h"
#include "particlesystem/effect_manager.h"
#include "particlesystem/initializers.h"
#include "particlesystem/operator_creators.h"
#include "particlesystem/simulator_states.h"
#include "particlesystem/simulators.h"
#include "particlesystem/visualizers.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace effects_tng;

kvl::Node parse(const char* xml) {
    kvl::Node element;
    kvl::parse_xml_into(element, xml);
    return element;
}

int32_t records(const benchmark::State& state) {
    return std::getenv("KVL_BENCH_SMOKE") ? 1000 : static_cast<int32_t>(state.range(0));
}

// A simulator stack over a block of the channels it declares, with its states.
struct SimulatorBench {
    SimulatorBench(const char* xml, int32_t count) {
        CreationContext context;
        op = create_simulator(parse(xml), context);
        op->declare_access(pattern);
        resolve_channels(pattern, channels, map, indices);
        block = std::make_unique<Particles>(count, channels);
        std::memset(block->data, 0, static_cast<size_t>(block->stride) * static_cast<size_t>(count));
        op->declare_keys(registry);
        states = SimulatorStates::copy(registry);
    }
    float* at(Channel c, int32_t i) { return reinterpret_cast<float*>(block->address(map.at(c), i)); }
    void step(float dt) {
        const uint32_t* cursor = indices.data();
        StateCursor state_cursor;
        state_cursor.base = states.data();
        const auto& defs = registry.simulator_state_defs();
        state_cursor.next = defs.data();
        state_cursor.end = defs.data() + defs.size();
        const Vec4 time{0, 0, 0, 0};
        const Vec4 step{dt, dt, dt, dt};
        SimulatorArgs args;
        args.block = block.get();
        args.bounds = &bounds;
        args.cursor = &cursor;
        args.states = &state_cursor;
        args.time = &time;
        args.dt = &step;
        args.frame = &frame;
        args.events = &events;
        op->process(args);
        events.clear();
    }

    std::unique_ptr<Simulator> op;
    AccessPattern pattern;
    std::vector<Channel> channels;
    ChannelIndexMap map;
    std::vector<uint32_t> indices;
    std::unique_ptr<Particles> block;
    SimulatorStateRegistry registry;
    SimulatorStates states;
    ParticleBounds bounds;
    SpawnFrame frame;
    std::vector<ParticleEvent> events;
};

void BM_FusedIntegratorAgerTeleporter(benchmark::State& state) {
    SimulatorBench run(R"(<simulatorstack><velocityintegrator channel="world"/><ager/>)"
                       R"(<teleporter lifetime_input="constant" particle_lifetime="1"><circle radius="20"/>)"
                       R"(<normal min_velocity="10" max_velocity="30"/></teleporter></simulatorstack>)",
                       records(state));
    for (auto _ : state) {
        run.step(0.01f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * run.block->count);
    state.counters["bytes_per_record"] = static_cast<double>(run.block->stride);
}

void BM_TrailProcess(benchmark::State& state) {
    EffectManager::Options options;
    options.threaded = false;
    EffectManager manager(options);
    CreationContext context;
    context.manager = &manager;
    // Three samples, one point between each: 7 vertex records a particle.
    auto op = create_visualizer(
        parse(R"(<visualizerstack><trail texture="t" size="3" tesselation="1" color_input="constant" )"
              R"(color="255 255 255" opacity_input="constant" opacity="255" uv_size="1 1" )"
              R"(uv_offset_input="constant" uv_offset="0 0" width_input="constant" width="4">)"
              R"(<color_multiplier_keys><k t="0" v="1 1 1"/></color_multiplier_keys>)"
              R"(<opacity_multiplier_keys><k t="0" v="1"/></opacity_multiplier_keys></trail></visualizerstack>)"),
        context);
    AccessPattern pattern;
    op->declare_access(pattern);
    std::vector<Channel> channels;
    ChannelIndexMap map;
    std::vector<uint32_t> indices;
    resolve_channels(pattern, channels, map, indices);
    Particles block(records(state), channels);
    std::memset(block.data, 0, static_cast<size_t>(block.count) * static_cast<size_t>(block.stride));
    // Samples 10 cm apart along x, unturned.
    for (const auto& [channel, index] : map) {
        const bool rotation = channel == WORLD_ROTATION || (channel >= WORLD_ROTATION0 && channel <= WORLD_ROTATION20);
        for (int32_t i = 0; i < block.count; ++i) {
            float* v = reinterpret_cast<float*>(block.address(index, i));
            if (rotation)
                v[3] = 1.0f;
            else if (channel != POSITION)
                v[0] = -10.0f * static_cast<float>(channel - POSITION0 + 1);
        }
    }
    std::vector<int32_t> billboards, lights, models;
    ReserveArgs reserve;
    reserve.particle_count = block.count;
    reserve.billboard_ranges = &billboards;
    reserve.light_ranges = &lights;
    reserve.model_ranges = &models;
    op->reserve_ranges(reserve);
    manager.set(0).billboard_groups().prepare();
    for (auto _ : state) {
        const uint32_t* cursor = indices.data();
        const int32_t* range = billboards.data();
        VisualizerArgs args;
        args.block = &block;
        args.cursor = &cursor;
        args.billboard_range = &range;
        op->process(args);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block.count);
    state.counters["bytes_per_record"] = static_cast<double>(block.stride);
    op.reset();
}

// The memory floor of a record the size of the fused simulator's.
void BM_MemcpySameBytes(benchmark::State& state) {
    const std::vector<Channel> channels = {POSITION, VELOCITY, AGE};
    Particles from(records(state), channels);
    Particles to(records(state), channels);
    const size_t bytes = static_cast<size_t>(from.count) * static_cast<size_t>(from.stride);
    std::memset(from.data, 0, bytes);
    for (auto _ : state) {
        std::memcpy(to.data, from.data, bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * from.count);
}

void BM_StridedMultiplyAdd(benchmark::State& state) {
    const std::vector<Channel> channels = {POSITION, VELOCITY};
    Particles block(records(state), channels);
    std::memset(block.data, 0, static_cast<size_t>(block.count) * static_cast<size_t>(block.stride));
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

void BM_ParticleParticleCollision(benchmark::State& state) {
    SimulatorBench run(R"(<simulatorstack><particleparticlecollision radius="1" elasticity="0.5"/>)"
                       R"(</simulatorstack>)",
                       records(state));
    // Spread so that a particle has a few neighbours within reach.
    std::mt19937 draws(7);
    const float side = std::cbrt(static_cast<float>(run.block->count)) * 2.0f;
    std::uniform_real_distribution<float> across(0.0f, side);
    for (int32_t i = 0; i < run.block->count; ++i) {
        float* p = run.at(POSITION, i);
        p[0] = across(draws);
        p[1] = across(draws);
        p[2] = across(draws);
    }
    for (auto _ : state) {
        run.step(0.01f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * run.block->count);
}

void BM_SortFloats(benchmark::State& state) {
    std::mt19937 draws(7);
    std::uniform_real_distribution<float> across(0.0f, 1.0f);
    std::vector<float> values(static_cast<size_t>(records(state)));
    for (float& v : values)
        v = across(draws);
    std::vector<float> work;
    for (auto _ : state) {
        work = values;
        std::sort(work.begin(), work.end());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

BENCHMARK(BM_FusedIntegratorAgerTeleporter)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrailProcess)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameBytes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StridedMultiplyAdd)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleParticleCollision)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortFloats)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
