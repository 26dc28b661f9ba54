// What a program switch costs in script set-up: a new program interpreter
// (which replays every class binder recorded so far) filled with the engine's
// class tables and globals, beside a bare Lua state with the standard
// libraries.
#include "application.h"
#include "application_info.h"
#include "context.h"
#include "progress_indicator.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/script/interpreter.h"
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

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct TemporaryFolder {
    TemporaryFolder()
        : path(fs::temp_directory_path() / ("kvl_script_globals_bench_" + std::to_string(std::random_device{}()))) {}
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    const fs::path path;
};

// A started game, so that every class the start-up binds is recorded.
struct StartedGame {
    StartedGame() {
        const fs::path& root = folder.path;
        write(root / "korvelx.cfg", "[all]\nbundled_build=true\n");
        write(root / "context.xml", R"(<context>
    <game_name short_name="Bench" long_name="bench" full_name="bench"/>
    <script base="data/lib" exec="main"/>
    <scene_config file="data/settings/scenes.xml"/>
    <threaded_renderer value="false"/>
    <windows disable_user_folder="true"/>
</context>)");
        write(root / "data/settings/scenes.xml", R"(<scenes><world layer_setup="world"/></scenes>)");
        write(root / "compiled/win32/data/lib/main.luc", "function init() end\n");
        write(root / "db/info.xml", R"(<database name="bench"/>)");
        std::string index = kvl::inplace::compiled_xml_file_name("index.xml", 0);
        std::replace(index.begin(), index.end(), '\\', '/');
        write(root / index, std::string(8, '\0'));

        kvl::EngineConfig::set_file_path((root / "korvelx.cfg").string());
        ApplicationInfo::instance()->set_start_directory(root.string() + "/");
        if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
        context = std::make_unique<Context>("context.xml");
        application = std::make_unique<Application>(*context);
        NullProgressIndicator progress;
        if (!application->initialize(progress)) throw std::runtime_error("the game did not start");
        application->exec_program("main", "main");
    }
    ~StartedGame() {
        application.reset();
        context.reset();
    }

    TemporaryFolder folder;
    std::unique_ptr<Context> context;
    std::unique_ptr<Application> application;
};

void BM_ProgramInterpreterWithGlobals(benchmark::State& state) {
    StartedGame game;
    for (auto _ : state) {
        kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
        game.application->register_script_globals(interpreter.state());
        benchmark::DoNotOptimize(interpreter.state());
    }
}
BENCHMARK(BM_ProgramInterpreterWithGlobals)->Unit(benchmark::kMicrosecond);

void BM_BareLuaWithLibraries(benchmark::State& state) {
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        benchmark::DoNotOptimize(L);
        lua_close(L);
    }
}
BENCHMARK(BM_BareLuaWithLibraries)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
