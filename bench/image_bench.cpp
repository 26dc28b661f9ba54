// Image work beside the libraries that do the same job: pixel remapping beside
// a plain copy of the same bytes, DXT decoding beside libsquish, and reading a
// 2048x2048 Targa file beside stb_image. Each reports MPixel/s.
#include "korvelx/image/pixel_conversion.h"
#include "korvelx/image/targa_image_parser.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb_image.h>

#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace {

constexpr uint32_t side = 1024;
constexpr uint32_t targa_side = 2048;

kvl::ImageFormat format_of(kvl::PixelFormat pixel_format, uint32_t width, uint32_t height) {
    kvl::ImageFormat format;
    format.pixel_format = pixel_format;
    format.width = width;
    format.height = height;
    return format;
}

std::vector<uint8_t> random_bytes(size_t count) {
    std::mt19937 random(36);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

void count_pixels(benchmark::State& state, uint64_t pixels_per_iteration) {
    state.counters["MPixel/s"] =
        benchmark::Counter(double(pixels_per_iteration) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_RemapR5G6B5ToA8R8G8B8(benchmark::State& state) {
    const std::vector<uint8_t> source = random_bytes(side * side * 2);
    std::vector<uint8_t> destination(side * side * 4);
    for (auto _ : state) {
        kvl::convert_pixels(source.data(), destination.data(), format_of(kvl::R5G6B5, side, side),
                            format_of(kvl::A8R8G8B8, side, side), side, side);
        benchmark::DoNotOptimize(destination.data());
    }
    count_pixels(state, side * side);
}
BENCHMARK(BM_RemapR5G6B5ToA8R8G8B8);

void BM_MemcpySameSourceBytes(benchmark::State& state) {
    const std::vector<uint8_t> source = random_bytes(side * side * 2);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    count_pixels(state, side * side);
}
BENCHMARK(BM_MemcpySameSourceBytes);

std::vector<uint8_t> dxt_blocks(bool dxt5) {
    std::vector<uint8_t> blocks = random_bytes((side / 4) * (side / 4) * (dxt5 ? 16 : 8));
    // Keep colour blocks in four-colour mode so that both decoders do the same work.
    for (size_t at = dxt5 ? 8 : 0; at < blocks.size(); at += dxt5 ? 16 : 8)
        if (blocks[at + 1] < blocks[at + 3] || (blocks[at + 1] == blocks[at + 3] && blocks[at] <= blocks[at + 2]))
            std::swap(blocks[at + 1], blocks[at + 3]), std::swap(blocks[at], blocks[at + 2]);
    return blocks;
}

void BM_DecodeOurs(benchmark::State& state, kvl::PixelFormat format) {
    const std::vector<uint8_t> blocks = dxt_blocks(format == kvl::DXT5);
    std::vector<uint8_t> pixels(side * side * 4);
    const kvl::PixelFormat target = format == kvl::DXT5 ? kvl::A8R8G8B8 : kvl::X8R8G8B8;
    for (auto _ : state) {
        kvl::convert_pixels(blocks.data(), pixels.data(), format_of(format, side, side), format_of(target, side, side),
                            side, side);
        benchmark::DoNotOptimize(pixels.data());
    }
    count_pixels(state, side * side);
}
BENCHMARK_CAPTURE(BM_DecodeOurs, DXT1, kvl::DXT1);
BENCHMARK_CAPTURE(BM_DecodeOurs, DXT5, kvl::DXT5);

void BM_DecodeLibsquish(benchmark::State& state, int flags) {
    const std::vector<uint8_t> blocks = dxt_blocks(flags == squish::kDxt5);
    std::vector<uint8_t> pixels(side * side * 4);
    for (auto _ : state) {
        squish::DecompressImage(pixels.data(), side, side, blocks.data(), flags);
        benchmark::DoNotOptimize(pixels.data());
    }
    count_pixels(state, side * side);
}
BENCHMARK_CAPTURE(BM_DecodeLibsquish, DXT1, int(squish::kDxt1));
BENCHMARK_CAPTURE(BM_DecodeLibsquish, DXT5, int(squish::kDxt5));

std::vector<uint8_t> targa_file() {
    const std::vector<uint8_t> pixels = random_bytes(size_t(targa_side) * targa_side * 4);
    kvl::Archive archive("bench.tga", new kvl::MemoryDataStore(), 0, 0, true);
    kvl::save_targa32(archive, targa_side, targa_side, pixels.data());
    auto* store = static_cast<kvl::MemoryDataStore*>(archive.store().get());
    return std::vector<uint8_t>(store->data(), store->data() + store->size());
}

void BM_TargaParser(benchmark::State& state) {
    const std::vector<uint8_t> file = targa_file();
    std::vector<uint8_t> pixels(size_t(targa_side) * targa_side * 4);
    for (auto _ : state) {
        // The parser reads through an archive over the bytes, as a preloaded texture does.
        void* copy = ::operator new(file.size());
        std::memcpy(copy, file.data(), file.size());
        kvl::TargaImageParser parser(kvl::Archive(
            "bench.tga", new kvl::ConstMemoryDataStore(copy, uint32_t(file.size()), true), 0, file.size(), false));
        parser.open();
        parser.produce(pixels.data(), nullptr, format_of(kvl::A8R8G8B8, targa_side, targa_side));
        benchmark::DoNotOptimize(pixels.data());
    }
    count_pixels(state, uint64_t(targa_side) * targa_side);
}
BENCHMARK(BM_TargaParser);

void BM_StbImageLoadFromMemory(benchmark::State& state) {
    const std::vector<uint8_t> file = targa_file();
    for (auto _ : state) {
        int width = 0, height = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &channels, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    count_pixels(state, uint64_t(targa_side) * targa_side);
}
BENCHMARK(BM_StbImageLoadFromMemory);

} // namespace

BENCHMARK_MAIN();
