// exists and open through the file-system stack that the application context
// builds against bare stat() and open() on the same files, and the file-tree
// build of a 100,000-file folder against a recursive_directory_iterator
// walk, in one run.
#include "application/application_info.h"
#include "context/context.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/filetree_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path fresh_folder(const std::string& name) {
    fs::path folder = fs::temp_directory_path() / (name + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    return folder;
}

// A start folder of 20 folders with 50 files each below data/, a context
// file, and a home of its own for the user folder.
struct StackFixture {
    StackFixture() {
        root = fresh_folder("kvl_context_bench_");
        const fs::path start = root / "start";
        for (int d = 0; d < 20; ++d)
            for (int f = 0; f < 50; ++f) {
                fs::path file = start / "data" / ("units" + std::to_string(d)) / ("unit" + std::to_string(f) + ".xml");
                fs::create_directories(file.parent_path());
                std::ofstream(file) << "<unit/>";
            }
        std::ofstream(start / "context.xml") << "<context><game_name short_name=\"Bench\"/></context>";
        setenv("XDG_DATA_HOME", (root / "user").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "shared").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ApplicationInfo::instance()->set_start_directory(start.string());
        context = std::make_unique<Context>("context.xml");
        native = (start / "data/units7/unit31.xml").string();
    }
    ~StackFixture() {
        context.reset();
        fs::remove_all(root);
    }

    fs::path root;
    std::string native;
    std::unique_ptr<Context> context;
};

StackFixture& stack() {
    static StackFixture instance;
    return instance;
}

const char* engine_path = "data\\units7\\unit31.xml";

void BM_Exists_BareStat(benchmark::State& state) {
    const std::string& path = stack().native;
    struct stat st {};
    for (auto _ : state)
        benchmark::DoNotOptimize(::stat(path.c_str(), &st));
}
BENCHMARK(BM_Exists_BareStat);

void BM_Exists_ContextStack(benchmark::State& state) {
    stack();
    kvl::VirtualFileSystem* vfs = kvl::VirtualFileSystem::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(vfs->exists(engine_path));
}
BENCHMARK(BM_Exists_ContextStack);

void BM_Open_BareOpen(benchmark::State& state) {
    const std::string& path = stack().native;
    struct stat st {};
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fstat(fd, &st);
        ::close(fd);
    }
}
BENCHMARK(BM_Open_BareOpen);

void BM_Open_ContextStack(benchmark::State& state) {
    stack();
    kvl::VirtualFileSystem* vfs = kvl::VirtualFileSystem::instance();
    for (auto _ : state) {
        kvl::Archive archive = vfs->open(engine_path, "r", "", 0);
        benchmark::DoNotOptimize(archive.size());
    }
}
BENCHMARK(BM_Open_ContextStack);

// 100 folders of 1,000 empty files.
struct TreeFixture {
    TreeFixture() {
        root = fresh_folder("kvl_tree_bench_");
        for (int d = 0; d < 100; ++d) {
            const fs::path folder = root / ("folder" + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < 1000; ++f)
                std::ofstream(folder / ("file" + std::to_string(f) + ".xml"));
        }
    }
    ~TreeFixture() { fs::remove_all(root); }
    fs::path root;
};

TreeFixture& tree() {
    static TreeFixture instance;
    return instance;
}

void BM_FileTreeBuild_100000Files(benchmark::State& state) {
    const std::string root = tree().root.string() + "/";
    for (auto _ : state) {
        kvl::DiskFileSystemWithFileTree built(root, ".svn");
        benchmark::DoNotOptimize(built.exists("folder7\\file31.xml"));
    }
}
BENCHMARK(BM_FileTreeBuild_100000Files)->Unit(benchmark::kMillisecond);

void BM_RecursiveDirectoryWalk_100000Files(benchmark::State& state) {
    const fs::path root = tree().root;
    for (auto _ : state) {
        size_t count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            benchmark::DoNotOptimize(entry.path());
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_RecursiveDirectoryWalk_100000Files)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
