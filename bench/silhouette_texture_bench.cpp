// The end of a silhouette bake on a 1024 x 1024 texture: the render target
// read back through the Direct3D-shaped layer and grown by four dilation
// passes, beside a plain copy of the same pixels. Times in milliseconds.
#include "d3d9_bench_context.h"
#include "render/image_utility.h"

#include "platform/d3d9/d3d9.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace d3d9;

namespace {

constexpr UINT bake_size = 1024;

struct BakeScene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* copy = nullptr;

    bool make() {
        if (!bench::create_d3d9_device(d3d, device, bake_size, bake_size))
            return false;
        device->CreateRenderTarget(bake_size, bake_size, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target,
                                   nullptr);
        device->CreateOffscreenPlainSurface(bake_size, bake_size, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        if (!target || !copy)
            return false;
        // A baked look: covered charts with empty texels between them.
        device->SetRenderTarget(0, target);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
        for (INT y = 0; y < INT(bake_size); y += 64)
            for (INT x = (y / 64 % 2) * 32; x < INT(bake_size); x += 64) {
                const RECT chart{x, y, x + 48, y + 40};
                device->Clear(1, &chart, D3DCLEAR_TARGET, 0xFF3080C0u, 1.0f, 0);
            }
        return true;
    }
};

BakeScene& bake_scene() { return bench::made_once<BakeScene>(); }

// The read-back into a 32-bit image, as the bake takes it.
void read_back(BakeScene& s, RawImage& image) {
    s.device->GetRenderTargetData(s.target, s.copy);
    D3DLOCKED_RECT locked{};
    if (FAILED(s.copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return;
    const size_t row = size_t(bake_size) * 4;
    for (UINT y = 0; y < bake_size; ++y)
        std::memcpy(image.pixels.data() + y * row, static_cast<const uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y,
                    row);
    s.copy->UnlockRect();
}

void BM_SilhouetteReadBackAndDilate(benchmark::State& state) {
    BakeScene& s = bake_scene();
    for (auto _ : state) {
        // The bake's scratch image stays with its set: one set per bake.
        ImageManager images;
        RawImage& image = images.create_raw_image({kvl::A8R8G8B8, bake_size, bake_size, 0, 0});
        read_back(s, image);
        dialte_edge_texels(images, image, 4);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void BM_SilhouetteReadBackOnly(benchmark::State& state) {
    BakeScene& s = bake_scene();
    ImageManager images;
    RawImage& image = images.create_raw_image({kvl::A8R8G8B8, bake_size, bake_size, 0, 0});
    for (auto _ : state) {
        read_back(s, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}

void BM_SilhouettePlainCopy(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(bake_size) * bake_size * 4, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_SilhouetteReadBackAndDilate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SilhouetteReadBackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SilhouettePlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
