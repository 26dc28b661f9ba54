// Compressing animations, in one run: a minute of a 60-bone animation sampled
// at 30 frames a second (every bone moving and turning on its own curve) fitted
// and packed by the cutter at 0.1, 1 and 5 cm, beside zlib's compress2 of the
// sampled image. Counters: the result's bytes and the sampled image's.
#include "animation/cutscene/animation_cutter.h"
#include "animation/data/animation_blob.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t compress_bones = 60;
constexpr uint32_t compress_frames = 60 * 30 + 1;

const animation::LoadedAnimation& sampled_minute() {
    static const animation::LoadedAnimation loaded = [] {
        kvl::BlockArena arena(ANIMATION_ARENA_BLOCK_SIZE);
        AnimationBlob* root = AnimationBlob::create(arena);
        root->length = 60.0f;
        root->bones.allocate(compress_bones, arena);
        root->beats.allocate(0, arena);
        root->triggers.allocate(0, arena);
        root->_positions.allocate(compress_bones, arena);
        root->_rotations.allocate(compress_bones, arena);
        for (uint32_t b = 0; b < compress_bones; ++b) {
            root->bones[b] = arena.intern_string("bone" + std::to_string(b));
            auto* position = create_track<SampledPositionData>(arena);
            auto* rotation = create_track<SampledRotationData>(arena);
            position->keys.allocate(compress_frames, arena);
            rotation->keys.allocate(compress_frames, arena);
            const float rate = 0.5f + 0.05f * static_cast<float>(b);
            for (uint32_t k = 0; k < compress_frames; ++k) {
                const float t = static_cast<float>(k) / 30.0f;
                position->keys[k] = SampledPositionKey{
                    t, {20.0f * std::sin(rate * t), 10.0f * std::cos(0.7f * rate * t), 5.0f * t / 60.0f}, 0, {}};
                const float half = 0.5f * std::sin(rate * t);
                rotation->keys[k] = SampledRotationKey{t, {0.0f, std::sin(half), 0.0f, std::cos(half)}, 0, {}};
            }
            root->_positions[b].set(position);
            root->_rotations[b].set(rotation);
        }
        return animation::adopt_animation_image(make_blob_image(*root, arena), "minute");
    }();
    return loaded;
}

void BM_CutterCompress(benchmark::State& state) {
    const animation::LoadedAnimation& minute = sampled_minute();
    CompressionSettings settings;
    settings.position_tolerance = static_cast<float>(state.range(0)) / 10.0f;
    uint32_t bytes = 0;
    for (auto _ : state) {
        const animation::LoadedAnimation packed = AnimationCutter::instance()->compress(*minute.root, settings, {});
        bytes = packed.image->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = bytes;
    state.counters["sampled_bytes"] = minute.image->size();
}
BENCHMARK(BM_CutterCompress)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_Compress2SampledImage(benchmark::State& state) {
    const animation::LoadedAnimation& minute = sampled_minute();
    std::vector<unsigned char> out(compressBound(minute.image->size()));
    uLongf written = 0;
    for (auto _ : state) {
        written = out.size();
        compress2(out.data(), &written, static_cast<const Bytef*>(minute.image->data()), minute.image->size(),
                  Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(written);
    state.counters["sampled_bytes"] = minute.image->size();
}
BENCHMARK(BM_Compress2SampledImage)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
