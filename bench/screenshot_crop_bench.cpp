// Cropping a 1920 x 1080 screenshot to its middle 1280 x 720 with blit,
// beside memcpy of the same rows; the ratio comes from one run that times both.
#include "render/image_utility.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

constexpr uint32_t crop_frame_width = 1920;
constexpr uint32_t crop_frame_height = 1080;
constexpr ImageRect crop_source_rect{320, 180, 1600, 900};
constexpr ImageRect crop_destination_rect{0, 0, 1280, 720};

struct CropImages {
    ImageManager images;
    RawImage* frame;
    RawImage* cropped;
    CropImages() {
        frame = &images.create_raw_image({kvl::A8R8G8B8, crop_frame_width, crop_frame_height, 0, 0});
        for (size_t i = 0; i < frame->pixels.size(); ++i) frame->pixels[i] = uint8_t(i * 31);
        cropped = &images.create_raw_image({kvl::A8R8G8B8, 1280, 720, 0, 0});
    }
};

void crop_with_memcpy_rows(const RawImage& frame, RawImage& cropped) {
    const size_t row_bytes = size_t(1280) * 4;
    for (int32_t r = 0; r < 720; ++r)
        std::memcpy(cropped.pixels.data() + size_t(r) * row_bytes,
                    frame.pixels.data() + (size_t(crop_source_rect.y1 + r) * crop_frame_width + crop_source_rect.x1) * 4,
                    row_bytes);
}

void BM_ScreenshotCrop_blit(benchmark::State& state) {
    CropImages images;
    for (auto _ : state) {
        blit(*images.cropped, crop_destination_rect, *images.frame, crop_source_rect);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 4);
}
BENCHMARK(BM_ScreenshotCrop_blit);

void BM_ScreenshotCrop_memcpy_rows(benchmark::State& state) {
    CropImages images;
    for (auto _ : state) {
        crop_with_memcpy_rows(*images.frame, *images.cropped);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 4);
}
BENCHMARK(BM_ScreenshotCrop_memcpy_rows);

// Both in each iteration, alternating; the counter is blit time over memcpy time.
void BM_ScreenshotCrop_ratio(benchmark::State& state) {
    CropImages images;
    using clock = std::chrono::steady_clock;
    clock::duration blit_time{}, memcpy_time{};
    for (auto _ : state) {
        const auto start = clock::now();
        blit(*images.cropped, crop_destination_rect, *images.frame, crop_source_rect);
        benchmark::ClobberMemory();
        const auto middle = clock::now();
        crop_with_memcpy_rows(*images.frame, *images.cropped);
        benchmark::ClobberMemory();
        blit_time += middle - start;
        memcpy_time += clock::now() - middle;
    }
    const double memcpy_seconds = std::chrono::duration<double>(memcpy_time).count();
    state.counters["blit_over_memcpy"] =
        memcpy_seconds > 0 ? std::chrono::duration<double>(blit_time).count() / memcpy_seconds : 0.0;
}
BENCHMARK(BM_ScreenshotCrop_ratio);

} // namespace

BENCHMARK_MAIN();
