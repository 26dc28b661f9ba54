// Cropping a 1920 x 1080 screenshot to its middle 1280 x 720 with blit,
// beside memcpy of the same rows, and writing the cropped image as an
// uncompressed Targa file in memory beside stb's Targa writer; each ratio
// comes from one run that times both.
#include "render/image_utility.h"

#include "korvelx/image/targa_image_parser.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <benchmark/benchmark.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstring>
#include <string>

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

// The engine's writer: the whole file into a memory archive; its size.
size_t write_targa_with_engine(const RawImage& image) {
    auto* bytes = new kvl::MemoryDataStore();
    kvl::Archive encoded("crop.tga", bytes, 0, 0, true);
    if (!kvl::TargaImageParser::save(encoded, image.format, image.pixels.data())) return 0;
    return size_t(encoded.size());
}

// stb's: uncompressed, four channels, into a growing string.
size_t write_targa_with_stb(const RawImage& image, std::string& out) {
    out.clear();
    stbi_write_tga_with_rle = 0;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
    };
    if (!stbi_write_tga_to_func(append, &out, int(image.format.width), int(image.format.height), 4,
                                image.pixels.data()))
        return 0;
    return out.size();
}

void BM_ScreenshotTarga_engine(benchmark::State& state) {
    CropImages images;
    blit(*images.cropped, crop_destination_rect, *images.frame, crop_source_rect);
    for (auto _ : state)
        benchmark::DoNotOptimize(write_targa_with_engine(*images.cropped));
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 4);
}
BENCHMARK(BM_ScreenshotTarga_engine);

void BM_ScreenshotTarga_stb(benchmark::State& state) {
    CropImages images;
    blit(*images.cropped, crop_destination_rect, *images.frame, crop_source_rect);
    std::string out;
    for (auto _ : state)
        benchmark::DoNotOptimize(write_targa_with_stb(*images.cropped, out));
    state.SetBytesProcessed(int64_t(state.iterations()) * 1280 * 720 * 4);
}
BENCHMARK(BM_ScreenshotTarga_stb);

// Both writers in each iteration, alternating; the counter is the engine's time over stb's.
void BM_ScreenshotTarga_ratio(benchmark::State& state) {
    CropImages images;
    blit(*images.cropped, crop_destination_rect, *images.frame, crop_source_rect);
    std::string out;
    using clock = std::chrono::steady_clock;
    clock::duration engine_time{}, stb_time{};
    for (auto _ : state) {
        const auto start = clock::now();
        benchmark::DoNotOptimize(write_targa_with_engine(*images.cropped));
        const auto middle = clock::now();
        benchmark::DoNotOptimize(write_targa_with_stb(*images.cropped, out));
        engine_time += middle - start;
        stb_time += clock::now() - middle;
    }
    const double stb_seconds = std::chrono::duration<double>(stb_time).count();
    state.counters["engine_over_stb"] =
        stb_seconds > 0 ? std::chrono::duration<double>(engine_time).count() / stb_seconds : 0.0;
}
BENCHMARK(BM_ScreenshotTarga_ratio);

} // namespace

BENCHMARK_MAIN();
