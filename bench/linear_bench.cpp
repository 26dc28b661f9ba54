// Sequential reading of a linear file (block stream, with and without the
// cache thread) beside raw zlib inflate of the same blocks from memory and
// raw pread() of the same bytes uncompressed, in one run. Each reports the
// uncompressed bytes it delivers per second.
#include "../engine/korvelx/tests/linear/linear_writer.h"
#include "korvelx/utility/linear/compression.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/linear/linearfile.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr uint32_t data_size = 32u << 20;
constexpr uint32_t step = 65536;

// Text-like bytes that compress about as well as game data.
std::string game_like_bytes(uint32_t size) {
    static const char* words[] = {"<unit name=\"", "\" type=\"", "mesh", "bone_", "0.000000 ", "1.0 ",
                                  "material", "/>\n", "texture", "position=\"", "diffuse", "  "};
    std::string s;
    s.reserve(size);
    uint32_t x = 7;
    while (s.size() < size) {
        x = x * 1664525u + 1013904223u;
        s += words[(x >> 24) % 12];
        if ((x & 0xF00) == 0)
            s += std::to_string(x % 100000);
    }
    s.resize(size);
    return s;
}

struct Fixture {
    Fixture() {
        root = fs::temp_directory_path() / ("kvl_linear_bench_" + std::to_string(std::random_device{}()));
        fs::create_directories(root);
        data = game_like_bytes(data_size);
        std::ofstream(root / "raw.bin", std::ios::binary) << data;
        kvl_test::LinearWriter writer;
        writer.add_linear_file("big", {writer.add_file("", "big", data)});
        writer.write(root.string(), "game");
        for (uint32_t at = 0; at < data_size; at += step) {
            std::string block(step + 1024, '\0');
            block.resize(kvl::compression::deflate(block.data(), static_cast<uint32_t>(block.size()),
                                                   data.data() + at, step));
            blocks.push_back(block);
        }
        threads = std::make_unique<kvl::ThreadManager>("kvlMain");
        vfs = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(root.string() + "/"));
        descriptor._name = "game";
        descriptor._lock = &lock;
        kvl::linearfile::read_descriptor(descriptor, arena, "game.lhd");
    }
    ~Fixture() {
        descriptor._loaded.clear();
        vfs.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    std::string data;
    std::vector<std::string> blocks;
    std::unique_ptr<kvl::ThreadManager> threads;
    std::unique_ptr<kvl::VirtualFileSystem> vfs;
    platform::CriticalSection lock{4000};
    kvl::BlockArena arena{16384};
    kvl::linearfile::Descriptor descriptor;
};

// Made once and never destroyed, since the benchmarks' threads may still hold it
// at exit; only its files are removed then.
Fixture& fixture() {
    static Fixture* f = [] {
        auto* made = new Fixture();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fixture().root, ignored);
        });
        return made;
    }();
    return *f;
}

void BM_LinearFileSequentialRead(benchmark::State& state) {
    Fixture& f = fixture();
    kvl::linearfile::LinearFileOptions options;
    options.lf_decompress_threaded = state.range(0) != 0;
    std::vector<char> buffer(step);
    for (auto _ : state) {
        // A fresh linear file each pass: reading starts cold, as in a level load.
        state.PauseTiming();
        f.descriptor._loaded[0] = kvl::linearfile::LinearFileReference(
            new kvl::linearfile::LinearFile(&f.descriptor, &f.descriptor._linear_files[0], options, false));
        state.ResumeTiming();
        std::unique_ptr<kvl::DataStore> store(f.descriptor._loaded[0]->open("", "big"));
        for (uint32_t at = 0; at < data_size; at += step)
            benchmark::DoNotOptimize(store->read(at, buffer.data(), step));
        store.reset();
        state.PauseTiming();
        f.descriptor._loaded[0].reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data_size);
}
BENCHMARK(BM_LinearFileSequentialRead)->ArgName("threaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibInflateBlocks(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> out(step);
    for (auto _ : state)
        for (const std::string& block : f.blocks)
            benchmark::DoNotOptimize(
                kvl::compression::inflate(out.data(), step, block.data(), static_cast<uint32_t>(block.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data_size);
}
BENCHMARK(BM_ZlibInflateBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawPread(benchmark::State& state) {
    Fixture& f = fixture();
    const int fd = ::open((f.root / "raw.bin").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(step);
    for (auto _ : state)
        for (uint32_t at = 0; at < data_size; at += step)
            benchmark::DoNotOptimize(::pread(fd, buffer.data(), step, at));
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data_size);
}
BENCHMARK(BM_RawPread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
