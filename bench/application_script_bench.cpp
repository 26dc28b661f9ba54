// What a script pays to ask the application for the game time: calls of
// Application:time() from a Lua loop (the class's stub: the object check, the
// timer manager, the push) beside a plain C function that returns a number,
// the least a call from Lua into C can cost.
#include "application.h"
#include "application_info.h"
#include "context.h"
#include "progress_indicator.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/threads/threadmanager.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct TemporaryFolder {
    TemporaryFolder()
        : path(fs::temp_directory_path() / ("kvl_application_script_bench_" + std::to_string(std::random_device{}()))) {}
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

constexpr int calls_per_iteration = 1000;

int plain_time(lua_State* L) {
    lua_pushnumber(L, 1.5f);
    return 1;
}

// Runs the loop of calls_per_iteration calls that lua gives as a function.
void run_calls(benchmark::State& state, lua_State* L, const char* lua) {
    if (luaL_loadstring(L, lua) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    const int loop = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, loop);
    state.SetItemsProcessed(state.iterations() * calls_per_iteration);
}

void BM_ApplicationTime(benchmark::State& state) {
    StartedGame game;
    run_calls(state, game.application->interpreter()->state(),
              "return function() local t = 0 for i = 1, 1000 do t = Application:time() end return t end");
}
BENCHMARK(BM_ApplicationTime);

void BM_PlainCFunction(benchmark::State& state) {
    StartedGame game;
    lua_State* L = game.application->interpreter()->state();
    lua_pushcfunction(L, plain_time);
    lua_setglobal(L, "plain_time");
    run_calls(state, L, "return function() local t = 0 for i = 1, 1000 do t = plain_time() end return t end");
}
BENCHMARK(BM_PlainCFunction);

} // namespace

BENCHMARK_MAIN();
