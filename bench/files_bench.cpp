// exists and open through the disk file system and the file tree against a
// bare stat() and open(), and sequential reads through the cached store
// against raw pread(), in one run.
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/layered/cached_datastore.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/filetree_filesystem.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A data folder of 20 folders with 50 files each, and one 32 MB file.
struct Fixture {
    Fixture() {
        root = fs::temp_directory_path() / ("kvl_files_bench_" + std::to_string(std::random_device{}()));
        for (int d = 0; d < 20; ++d)
            for (int f = 0; f < 50; ++f) {
                fs::path file = root / ("units" + std::to_string(d)) / ("unit" + std::to_string(f) + ".xml");
                fs::create_directories(file.parent_path());
                std::ofstream(file) << "<unit/>";
            }
        std::string block(1 << 20, 'x');
        std::ofstream big(root / "big.bin", std::ios::binary);
        for (int i = 0; i < 32; ++i)
            big << block;
        root_text = root.string() + "/";
        disk = std::make_unique<kvl::DiskFileSystem>(root_text);
        tree = std::make_unique<kvl::DiskFileSystemWithFileTree>(root_text, "");
    }
    ~Fixture() { fs::remove_all(root); }

    fs::path root;
    std::string root_text;
    std::unique_ptr<kvl::DiskFileSystem> disk;
    std::unique_ptr<kvl::DiskFileSystemWithFileTree> tree;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

const char* present = "units7\\unit31.xml";
const char* absent = "units7\\unit99.xml";

void BM_Exists_BareStat(benchmark::State& state) {
    const std::string path = fixture().root_text + "units7/unit31.xml";
    struct stat st;
    for (auto _ : state)
        benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(BM_Exists_BareStat);

void BM_Exists_DiskFileSystem(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().disk->exists(present));
}
BENCHMARK(BM_Exists_DiskFileSystem);

void BM_Exists_FileTree(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().tree->exists(present));
}
BENCHMARK(BM_Exists_FileTree);

// A missing name costs the disk file system its case-insensitive second look.
void BM_Missing_BareStat(benchmark::State& state) {
    const std::string path = fixture().root_text + "units7/unit99.xml";
    struct stat st;
    for (auto _ : state)
        benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(BM_Missing_BareStat);

void BM_Missing_DiskFileSystem(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().disk->exists(absent));
}
BENCHMARK(BM_Missing_DiskFileSystem);

void BM_Missing_FileTree(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().tree->exists(absent));
}
BENCHMARK(BM_Missing_FileTree);

void BM_Open_BareOpenAndFstat(benchmark::State& state) {
    const std::string path = fixture().root_text + "units7/unit31.xml";
    struct stat st;
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fstat(fd, &st);
        ::close(fd);
    }
}
BENCHMARK(BM_Open_BareOpenAndFstat);

void BM_Open_DiskFileSystem(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().disk->open(present, "r", "", 0).size());
}
BENCHMARK(BM_Open_DiskFileSystem);

void BM_Open_FileTree(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().tree->open(present, "r", "", 0).size());
}
BENCHMARK(BM_Open_FileTree);

// Sequential reading of the 32 MB file in steps of state.range(0) bytes.
void BM_SequentialRead_RawPread(benchmark::State& state) {
    const std::string path = fixture().root_text + "big.bin";
    const size_t step = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(step);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const off_t size = 32 << 20;
    for (auto _ : state)
        for (off_t at = 0; at < size; at += static_cast<off_t>(step))
            benchmark::DoNotOptimize(::pread(fd, buffer.data(), step, at));
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_SequentialRead_RawPread)->Arg(4096)->Arg(65536);

void BM_SequentialRead_CachedStore(benchmark::State& state) {
    const size_t step = static_cast<size_t>(state.range(0));
    std::vector<char> buffer(step);
    kvl::CachedFileDataStore store(fixture().root_text + "big.bin", 192, 64);
    const uint64_t size = store.size();
    for (auto _ : state)
        for (uint64_t at = 0; at < size; at += step)
            benchmark::DoNotOptimize(store.read(at, buffer.data(), static_cast<uint32_t>(step)));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_SequentialRead_CachedStore)->Arg(4096)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
