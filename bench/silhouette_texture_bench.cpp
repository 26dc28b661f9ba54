// The end of a silhouette bake on a 1024 x 1024 and a 2048 x 2048 texture: the
// render target read back through the Direct3D-shaped layer and grown by four
// dilation passes, beside a plain copy of the same pixels. Times in milliseconds.
#include "d3d9_bench_context.h"
#include "render/image_utility.h"

#include "platform/d3d9/d3d9.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace d3d9;

namespace {

constexpr UINT bake_sizes[] = {1024, 2048};

struct BakeTarget {
    UINT size = 0;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;
};

struct BakeScene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    BakeTarget targets[2];

    bool make() {
        if (!bench::create_d3d9_device(d3d, device, 1024, 1024))
            return false;
        for (size_t i = 0; i < 2; ++i) {
            BakeTarget& t = targets[i];
            t.size = bake_sizes[i];
            device->CreateRenderTarget(t.size, t.size, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &t.target, nullptr);
            device->CreateOffscreenPlainSurface(t.size, t.size, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &t.copy, nullptr);
            if (!t.target || !t.copy)
                return false;
            // A baked look: covered charts with empty texels between them.
            device->SetRenderTarget(0, t.target);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
            for (INT y = 0; y < INT(t.size); y += 64)
                for (INT x = (y / 64 % 2) * 32; x < INT(t.size); x += 64) {
                    const RECT chart{x, y, x + 48, y + 40};
                    device->Clear(1, &chart, D3DCLEAR_TARGET, 0xFF3080C0u, 1.0f, 0);
                }
        }
        return true;
    }
};

BakeScene& bake_scene() { return bench::made_once<BakeScene>(); }

BakeTarget& bake_target(const benchmark::State& state) {
    BakeScene& s = bake_scene();
    return s.targets[state.range(0) == 2048 ? 1 : 0];
}

// The read-back into a 32-bit image, as the bake takes it.
void read_back(BakeScene& s, BakeTarget& t, RawImage& image) {
    s.device->GetRenderTargetData(t.target, t.copy);
    D3DLOCKED_RECT locked{};
    if (FAILED(t.copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return;
    const size_t row = size_t(t.size) * 4;
    for (UINT y = 0; y < t.size; ++y)
        std::memcpy(image.pixels.data() + y * row, static_cast<const uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y,
                    row);
    t.copy->UnlockRect();
}

void BM_SilhouetteReadBackAndDilate(benchmark::State& state) {
    BakeScene& s = bake_scene();
    BakeTarget& t = bake_target(state);
    for (auto _ : state) {
        // One set per bake, as the bake makes it.
        ImageManager images;
        RawImage& image = images.create_raw_image({kvl::A8R8G8B8, t.size, t.size, 0, 0});
        read_back(s, t, image);
        dialte_edge_texels(images, image, 4);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void BM_SilhouetteReadBackOnly(benchmark::State& state) {
    BakeScene& s = bake_scene();
    BakeTarget& t = bake_target(state);
    ImageManager images;
    RawImage& image = images.create_raw_image({kvl::A8R8G8B8, t.size, t.size, 0, 0});
    for (auto _ : state) {
        read_back(s, t, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void BM_SilhouettePlainCopy(benchmark::State& state) {
    const size_t side = size_t(state.range(0));
    std::vector<uint8_t> from(side * side * 4, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_SilhouetteReadBackAndDilate)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SilhouetteReadBackOnly)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SilhouettePlainCopy)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
