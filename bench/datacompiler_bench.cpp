// The data compiler over a project of 20,000 sources: a run that finds
// everything up to date against a plain stat walk of the same tree, and a
// full rebuild with 1, 2 and 4 workers, in one run; then the animation step
// over 200 animations with 1, 2 and 4 workers, compressed by the cutter beside
// the same animations copied unchanged. The smoke run (KVL_BENCH_SMOKE set)
// compiles 2 folders instead of 200 and 4 animations, to stay within seconds.
#include "../engine/application/tests/datacompiler/animation_sources.h"

#include "application/application_info.h"
#include "datacompiler/animation_step.h"
#include "datacompiler/data_compiler.h"
#include "datacompiler/settings.h"
#include "datacompiler/steps.h"

#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/threads/workmanager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace wm = kvl::workmanager;

const int kFolders = std::getenv("KVL_BENCH_SMOKE") ? 2 : 200;
constexpr int kXmlPerFolder = 90;
constexpr int kLuaPerFolder = 10;

class Workers : public wm::ThreadPolicy {
public:
    explicit Workers(int n) : _n(n) {}
    void describe_threads(std::vector<wm::ThreadDescription>& out) const override {
        for (int i = 0; i < _n; ++i)
            out.push_back({"kvlBenchWorker" + std::to_string(i), {}, 2});
    }

private:
    int _n;
};

// kFolders folders of 90 XML files under data and 10 Lua files under data\lib,
// compiled once.
struct Project {
    Project() {
        root = fs::temp_directory_path() / ("kvl_datacompiler_bench_" + std::to_string(std::random_device{}()));
        for (int d = 0; d < kFolders; ++d) {
            const fs::path xml = root / "data" / "units" / ("u" + std::to_string(d));
            const fs::path lua = root / "data" / "lib" / ("l" + std::to_string(d));
            fs::create_directories(xml);
            fs::create_directories(lua);
            for (int f = 0; f < kXmlPerFolder; ++f)
                std::ofstream(xml / ("unit" + std::to_string(f) + ".xml"))
                    << "<unit name=\"u" << f << "\"><part id=\"1\"/><part id=\"2\"/></unit>";
            for (int f = 0; f < kLuaPerFolder; ++f)
                std::ofstream(lua / ("s" + std::to_string(f) + ".lua")) << "local x = " << f << "\nreturn x * 2\n";
        }
        // Sources older than anything a compile writes.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                fs::last_write_time(entry.path(), old);
        ApplicationInfo::instance()->set_start_directory(root.string() + "/");
        settings.fonts = settings.anims = settings.ogg_info = settings.database = settings.physx_cooking = false;
        DataCompiler(settings);
    }
    ~Project() { fs::remove_all(root); }

    fs::path root;
    datacompiler::Settings settings;
};

Project& project() {
    static Project instance;
    return instance;
}

void BM_NoOpCompile(benchmark::State& state) {
    Project& p = project();
    for (auto _ : state)
        DataCompiler(p.settings);
    state.SetItemsProcessed(state.iterations() * kFolders * (kXmlPerFolder + kLuaPerFolder));
}
BENCHMARK(BM_NoOpCompile)->Unit(benchmark::kMillisecond);

// What the no-op run cannot beat: every file's time, read once.
void BM_PlainStatWalk(benchmark::State& state) {
    Project& p = project();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const auto& entry : fs::recursive_directory_iterator(p.root / "data"))
            if (entry.is_regular_file())
                sum += entry.last_write_time().time_since_epoch().count();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kFolders * (kXmlPerFolder + kLuaPerFolder));
}
BENCHMARK(BM_PlainStatWalk)->Unit(benchmark::kMillisecond);

void BM_FullCompile(benchmark::State& state) {
    Project& p = project();
    kvl::ThreadManager threads("kvlBenchMain");
    wm::create_work_manager(Workers(static_cast<int>(state.range(0))));
    datacompiler::Settings settings = p.settings;
    settings.full_rebuild = true;
    for (auto _ : state)
        DataCompiler(settings);
    wm::delete_work_manager();
    state.SetItemsProcessed(state.iterations() * kFolders * (kXmlPerFolder + kLuaPerFolder));
}
BENCHMARK(BM_FullCompile)->Arg(1)->Arg(2)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond);

const int kAnimations = std::getenv("KVL_BENCH_SMOKE") ? 4 : 200;

// kAnimations two-bone animations under data\anims; copied ones lie beside a
// settings file that asks for no compression.
struct AnimationProject {
    explicit AnimationProject(bool copied) {
        root = fs::temp_directory_path() /
               ("kvl_datacompiler_anim_bench_" + std::to_string(copied) + "_" + std::to_string(std::random_device{}()));
        const fs::path anims = root / "data" / "anims";
        fs::create_directories(anims);
        const std::string source = datacompiler_test::animation_source({"hips", "spine"});
        for (int a = 0; a < kAnimations; ++a)
            std::ofstream(anims / ("take" + std::to_string(a) + ".korvel"), std::ios::binary) << source;
        if (copied)
            std::ofstream(anims / "animation_compression.xml") << "<settings no_compression=\"true\"/>";
        settings.fonts = settings.luas = settings.xmls = settings.ogg_info = settings.database =
            settings.physx_cooking = false;
        settings.full_rebuild = true;
    }
    ~AnimationProject() { fs::remove_all(root); }

    fs::path root;
    datacompiler::Settings settings;
};

AnimationProject& animation_project(bool copied) {
    static AnimationProject compressed(false);
    static AnimationProject unchanged(true);
    return copied ? unchanged : compressed;
}

// Arguments: workers, and 1 for the unchanged copies.
void BM_AnimationCompile(benchmark::State& state) {
    AnimationProject& p = animation_project(state.range(1) != 0);
    ApplicationInfo::instance()->set_start_directory(p.root.string() + "/");
    datacompiler::install_animation_step();
    kvl::ThreadManager threads("kvlBenchMain");
    wm::create_work_manager(Workers(static_cast<int>(state.range(0))));
    for (auto _ : state)
        DataCompiler(p.settings);
    wm::delete_work_manager();
    datacompiler::install_steps({});
    state.SetItemsProcessed(state.iterations() * kAnimations);
}
BENCHMARK(BM_AnimationCompile)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"workers", "copied"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
