// The effects' box culling with 1 to 4 cameras and 0 to 8 occluders each,
// beside a plain test of the box against one camera's six planes; and the
// billboard groups' packing of written ranges beside one memmove of the same
// bytes. Figures are boxes or bytes per second.
#include "particlesystem/billboard_groups.h"
#include "particlesystem/cull_cameras.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using effects_tng::CullCamera;
using effects_tng::CullCameraList;
using effects_tng::ParticleBounds;
using effects_tng::Vec4;

constexpr float BIG = 3.4028235e38f;

kvl::Frustum box_frustum(float half) {
    kvl::Frustum f;
    for (int i = 0; i < 6; ++i) {
        kvl::Vector3 n(0, 0, 0);
        (i / 2 == 0 ? n.x : i / 2 == 1 ? n.y : n.z) = i % 2 ? -1.0f : 1.0f;
        f[static_cast<size_t>(i)] = {n * -half, n};
    }
    return f;
}

std::vector<ParticleBounds> boxes(size_t count) {
    std::mt19937 random(173);
    std::uniform_real_distribution<float> place(-3000.0f, 3000.0f), size(10.0f, 200.0f);
    std::vector<ParticleBounds> out(count);
    for (ParticleBounds& b : out) {
        const float x = place(random), y = place(random), z = place(random), s = size(random);
        b.grow({x, y, z, 0});
        b.grow({x + s, y + s, z + s, 0});
    }
    return out;
}

void BM_IsBoxCulled(benchmark::State& state) {
    const int cameras = static_cast<int>(state.range(0));
    const int occluders = static_cast<int>(state.range(1));
    CullCameraList list;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int c = 0; c < cameras; ++c) {
        CullCamera camera;
        camera.frustum = box_frustum(2000.0f);
        for (int o = 0; o < occluders; ++o) {
            kvl::OcclusionVolume v;
            for (auto& plane : v.planes) {
                kvl::Vector3 n(unit(random), unit(random), unit(random));
                n = n * (1.0f / std::max(n.length(), 1e-3f));
                plane = {n, 500.0f * unit(random)};
            }
            camera.occluders.push_back(v);
        }
        list.add(camera);
    }
    const std::vector<ParticleBounds> all = boxes(4096);
    const Vec4 near_limit{0, 0, 0, 0}, far_limit{BIG, BIG, BIG, BIG};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.is_box_culled(all[i], near_limit, far_limit));
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsBoxCulled)->ArgsProduct({{1, 2, 3, 4}, {0, 2, 8}});

// The plain test: is the box outside one of the six planes (its corner
// furthest along the normal behind the plane)?
void BM_PlainBoxPlanes(benchmark::State& state) {
    const kvl::Frustum frustum = box_frustum(2000.0f);
    const std::vector<ParticleBounds> all = boxes(4096);
    size_t i = 0;
    for (auto _ : state) {
        const ParticleBounds& b = all[i];
        bool outside = false;
        for (const kvl::FrustumPlane& p : frustum) {
            const float x = p.normal.x >= 0 ? b.max.x : b.min.x;
            const float y = p.normal.y >= 0 ? b.max.y : b.min.y;
            const float z = p.normal.z >= 0 ? b.max.z : b.min.z;
            outside |= p.normal.x * (x - p.point.x) + p.normal.y * (y - p.point.y) + p.normal.z * (z - p.point.z) < 0;
        }
        benchmark::DoNotOptimize(outside);
        i = (i + 1) & 4095;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainBoxPlanes);

// 1,000 ranges of 16 billboards of 48 bytes, each written half.
constexpr int RANGES = 1000;
constexpr int PER_RANGE = 16;

void BM_BillboardFinish(benchmark::State& state) {
    effects_tng::BillboardGroups groups;
    kvl::BillboardConfig config;
    config.channels = {{kvl::CT_FLOAT4, kvl::CK_BILLBOARD_POSITION},
                       {kvl::CT_FLOAT4, kvl::CK_BILLBOARD_SIZE},
                       {kvl::CT_FLOAT4, kvl::CK_BILLBOARD_UV_MIN}};
    effects_tng::BillboardGroup& group = groups.ref(config);
    for (auto _ : state) {
        for (int r = 0; r < RANGES; ++r)
            group.range(group.reserve(PER_RANGE)).written = PER_RANGE / 2;
        groups.prepare();
        groups.finish();
        groups.flip();
        groups.flip();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(RANGES) * (PER_RANGE / 2) * 48);
    groups.unref(config);
}
BENCHMARK(BM_BillboardFinish);

void BM_Memmove(benchmark::State& state) {
    std::vector<unsigned char> bytes(size_t(RANGES) * PER_RANGE * 48, 1);
    for (auto _ : state) {
        std::memmove(bytes.data(), bytes.data() + 48, size_t(RANGES) * (PER_RANGE / 2) * 48);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(RANGES) * (PER_RANGE / 2) * 48);
}
BENCHMARK(BM_Memmove);

} // namespace

BENCHMARK_MAIN();
