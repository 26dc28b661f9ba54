// Animation blobs beside plain library code, in one run:
// - samples of 60 bones (a position and a rotation track each, 120 keys) at
//   random times, in the three track encodings (sampled, Hermite, packed
//   Hermite), read from a loaded image; items are bone samples;
// - our slerp beside glm::slerp over the same random quaternion pairs;
// - loading a ".blb" (inflate, checks) beside zlib's uncompress of the same
//   bytes; items are images.
#include "animation/data/animation_blob.h"
#include "animation/data/animation_file.h"
#include "animation/data/blob_image.h"
#include "animation/data/track_packing.h"

#include "korvelx/utility/files/memory_datastore.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#define GLM_FORCE_SILENT_WARNINGS
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t bone_count = 60;
constexpr uint32_t key_count = 120;
constexpr float key_step = 1.0f / 30.0f;

enum class Encoding { SAMPLED, HERMITE, PACKED };

kvl::GQuat random_rotation(std::mt19937& random) {
    std::normal_distribution<float> n;
    kvl::GQuat q(n(random), n(random), n(random), n(random));
    return q * (1.0f / q.length());
}

// An image of 60 bones whose tracks all use one encoding.
std::unique_ptr<kvl::inplace::Blob> animation_image(Encoding encoding) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> position(-300.0f, 300.0f);
    kvl::BlockArena arena(ANIMATION_ARENA_BLOCK_SIZE);
    AnimationBlob* root = AnimationBlob::create(arena);
    root->length = key_step * (key_count - 1);
    root->bones.allocate(bone_count, arena);
    root->beats.allocate(0, arena);
    root->triggers.allocate(0, arena);
    root->_positions.allocate(bone_count, arena);
    root->_rotations.allocate(bone_count, arena);
    for (uint32_t b = 0; b < bone_count; ++b) {
        root->bones[b] = arena.intern_string("bone" + std::to_string(b));
        if (encoding == Encoding::SAMPLED) {
            auto* p = create_track<SampledPositionData>(arena);
            auto* r = create_track<SampledRotationData>(arena);
            p->keys.allocate(key_count, arena);
            r->keys.allocate(key_count, arena);
            for (uint32_t k = 0; k < key_count; ++k) {
                p->keys[k].time = r->keys[k].time = key_step * static_cast<float>(k);
                p->keys[k].value = {position(random), position(random), position(random)};
                r->keys[k].value = random_rotation(random);
            }
            root->_positions[b].set(p);
            root->_rotations[b].set(r);
            continue;
        }
        auto* p = create_track<HermitePositionData>(arena);
        auto* r = create_track<HermiteRotationData>(arena);
        p->keys.allocate(key_count, arena);
        r->keys.allocate(key_count, arena);
        for (uint32_t k = 0; k < key_count; ++k) {
            p->keys[k].time = r->keys[k].time = key_step * static_cast<float>(k);
            p->keys[k].value = {position(random), position(random), position(random)};
            r->keys[k].value = random_rotation(random);
        }
        if (encoding == Encoding::PACKED) {
            root->_positions[b].set(pack_position_track(*p, arena));
            root->_rotations[b].set(static_cast<RotationData*>(pack_rotation_track(*r, arena)));
        } else {
            root->_positions[b].set(p);
            root->_rotations[b].set(r);
        }
    }
    return make_blob_image(*root, arena);
}

void BM_SampleBones(benchmark::State& state, Encoding encoding) {
    const auto blob = animation_image(encoding);
    const BlobImage image(*blob);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> time(0.0f, image.length());
    std::vector<float> times(1024);
    for (float& t : times)
        t = time(random);
    size_t at = 0;
    kvl::Vector3 p;
    kvl::GQuat q;
    for (auto _ : state) {
        const float t = times[at++ & 1023];
        for (uint32_t b = 0; b < bone_count; ++b) {
            image.position_track(b).evaluate(p, t);
            image.rotation_track(b).evaluate(q, t);
        }
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * bone_count);
    // One bone sample: its position and its rotation.
    state.counters["time_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * bone_count,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_SampleBones, sampled, Encoding::SAMPLED);
BENCHMARK_CAPTURE(BM_SampleBones, hermite, Encoding::HERMITE);
BENCHMARK_CAPTURE(BM_SampleBones, packed_hermite, Encoding::PACKED);

struct QuatPairs {
    QuatPairs() {
        std::mt19937 random(5);
        for (int i = 0; i < 1024; ++i) {
            a.push_back(random_rotation(random));
            b.push_back(random_rotation(random));
            s.push_back(static_cast<float>(i) / 1024.0f);
        }
    }
    std::vector<kvl::GQuat> a, b;
    std::vector<float> s;
};

void BM_Slerp(benchmark::State& state) {
    const QuatPairs pairs;
    size_t at = 0;
    for (auto _ : state) {
        const size_t i = at++ & 1023;
        benchmark::DoNotOptimize(kvl::GQuat::slerp(pairs.a[i], pairs.b[i], pairs.s[i]));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Slerp);

void BM_GlmSlerp(benchmark::State& state) {
    const QuatPairs pairs;
    std::vector<glm::quat> a, b;
    for (size_t i = 0; i < pairs.a.size(); ++i) {
        a.emplace_back(pairs.a[i].w, pairs.a[i].x, pairs.a[i].y, pairs.a[i].z);
        b.emplace_back(pairs.b[i].w, pairs.b[i].x, pairs.b[i].y, pairs.b[i].z);
    }
    size_t at = 0;
    for (auto _ : state) {
        const size_t i = at++ & 1023;
        benchmark::DoNotOptimize(glm::slerp(a[i], b[i], pairs.s[i]));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GlmSlerp);

std::string saved_blb() {
    const auto blob = animation_image(Encoding::SAMPLED);
    auto* store = new kvl::MemoryDataStore;
    kvl::Archive out("bench.blb", store, 0, 0, true);
    save_blob(*blob, out, false);
    return std::string(reinterpret_cast<const char*>(store->data()), store->size());
}

void BM_LoadBlb(benchmark::State& state) {
    const std::string file = saved_blb();
    for (auto _ : state) {
        auto blob = load_compressed_blob(file.data(), static_cast<uint32_t>(file.size()), "bench.blb");
        benchmark::DoNotOptimize(blob->data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_LoadBlb);

void BM_ZlibUncompress(benchmark::State& state) {
    const std::string file = saved_blb();
    const uint32_t size = static_cast<uint8_t>(file[file.size() - 4]) |
                          static_cast<uint32_t>(static_cast<uint8_t>(file[file.size() - 3])) << 8 |
                          static_cast<uint32_t>(static_cast<uint8_t>(file[file.size() - 2])) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(file[file.size() - 1])) << 24;
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> image(new unsigned char[size]);
        uLongf produced = size;
        uncompress(image.get(), &produced, reinterpret_cast<const Bytef*>(file.data()),
                   static_cast<uLong>(file.size() - 4));
        benchmark::DoNotOptimize(image.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ZlibUncompress);

} // namespace

BENCHMARK_MAIN();
