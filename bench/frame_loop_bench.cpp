// Frames per second of the sample game's set-up (its context and scene
// configuration) with empty callbacks, through Application::run_frame, beside
// a bare loop that only calls the same callbacks with lua_getglobal and
// lua_pcall: the difference is what one frame of the engine costs around the
// scripts.
#include "application.h"
#include "application_info.h"
#include "context.h"
#include "progress_indicator.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/threads/threadmanager.h"

#include "lauxlib.h"
#include "lualib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const empty_callbacks = "function init() end\n"
                                    "function update(time, delta) end\n"
                                    "function render() end\n";

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A temporary folder, removed however the set-up that fills it ends.
struct TemporaryFolder {
    TemporaryFolder()
        : path(fs::temp_directory_path() / ("kvl_frame_loop_bench_" + std::to_string(std::random_device{}()))) {}
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

// The sample's configuration in a temporary folder, started as the shell
// starts it (without the console and the instance lock).
struct SampleGame {
    SampleGame() {
        const fs::path& root = folder.path;
        write(root / "korvelx.cfg", "[all]\nbundled_build=true\n");
        write(root / "context.xml", R"(<context>
    <game_name short_name="Sample" long_name="korvelx sample game" full_name="korvelx sample game"/>
    <script base="data/lib" exec="main"/>
    <scene_config file="data/settings/scenes.xml"/>
    <threaded_renderer value="false"/>
    <windows disable_user_folder="true"/>
</context>)");
        write(root / "data/settings/scenes.xml",
              R"(<scenes><world layer_setup="world" pre_clear_flags="surface|depth|stencil"/></scenes>)");
        write(root / "compiled/win32/data/lib/main.luc", empty_callbacks);
        // The project database: an info file and an index without entries.
        write(root / "db/info.xml", R"(<database name="sample"/>)");
        // The compiled index, where the application opens it.
        std::string index = kvl::inplace::compiled_xml_file_name("index.xml", 0);
        std::replace(index.begin(), index.end(), '\\', '/');
        write(root / index, std::string(8, '\0'));

        kvl::EngineConfig::set_file_path((root / "korvelx.cfg").string());
        ApplicationInfo::instance()->set_start_directory(root.string() + "/");
        if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
        context = std::make_unique<Context>("context.xml");
        application = std::make_unique<Application>(*context);
        NullProgressIndicator progress;
        if (!application->initialize(progress)) throw std::runtime_error("the sample did not start");
        application->exec_program("main", "main");
    }
    ~SampleGame() {
        application.reset();
        context.reset();
    }

    TemporaryFolder folder;
    std::unique_ptr<Context> context;
    std::unique_ptr<Application> application;
};

void BM_SampleFrame(benchmark::State& state) {
    SampleGame game;
    for (auto _ : state) benchmark::DoNotOptimize(game.application->run_frame());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SampleFrame)->Unit(benchmark::kMicrosecond);

void BM_BareCallbackLoop(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, empty_callbacks) != 0) {
        state.SkipWithError("the callbacks did not load");
        lua_close(L);
        return;
    }
    float time = 0.0f;
    for (auto _ : state) {
        time += 1.0f / 60.0f;
        lua_getglobal(L, "update");
        lua_pushnumber(L, time);
        lua_pushnumber(L, 1.0f / 60.0f);
        if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
        lua_getglobal(L, "render");
        if (lua_pcall(L, 0, 0, 0) != 0) lua_pop(L, 1);
    }
    lua_close(L);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareCallbackLoop)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
