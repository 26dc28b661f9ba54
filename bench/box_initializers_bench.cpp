// The fused position-rotation initializer over 10^5 and 10^6 records of a
// position-and-rotation store, beside memcpy of the same bytes and a strided
// multiply-add over the same records (the memory-bound floor). Each reports
// particles per second on one thread.
#include "particlesystem/initializers.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const std::vector<effects_tng::Channel> channels = {effects_tng::POSITION, effects_tng::WORLD_ROTATION};

std::unique_ptr<effects_tng::Initializer> fused() {
    kvl::Node element;
    kvl::parse_xml_into(element, R"(<initializerstack>)"
                                 R"(<boxrandomposition min="-1 -1 -1" max="1 1 1" relative="effect"/>)"
                                 R"(<boxrandomrotation min="-1 -1 -1" max="1 1 1" min_rot="0" max_rot="6.28"/>)"
                                 R"(</initializerstack>)");
    effects_tng::CreationContext context;
    return effects_tng::create_initializer(element, context);
}

int32_t records(const benchmark::State& state) {
    return std::getenv("KVL_BENCH_SMOKE") ? 1000 : static_cast<int32_t>(state.range(0));
}

void BM_FusedPositionRotation(benchmark::State& state) {
    const auto op = fused();
    effects_tng::Particles block(records(state), channels);
    const uint32_t indices[] = {0, 1};
    const effects_tng::SpawnFrame frame;
    for (auto _ : state) {
        const uint32_t* cursor = indices;
        effects_tng::InitializerArgs args{&block, &cursor, &frame};
        op->process(args);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block.count);
}

void BM_MemcpySameBytes(benchmark::State& state) {
    effects_tng::Particles from(records(state), channels);
    effects_tng::Particles to(records(state), channels);
    const size_t bytes = static_cast<size_t>(from.count) * static_cast<size_t>(from.stride);
    for (auto _ : state) {
        std::memcpy(to.data, from.data, bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * from.count);
}

void BM_StridedMultiplyAdd(benchmark::State& state) {
    effects_tng::Particles block(records(state), channels);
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

BENCHMARK(BM_FusedPositionRotation)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameBytes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StridedMultiplyAdd)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
