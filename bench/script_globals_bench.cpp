// What a program switch costs in script set-up: a new program interpreter
// (which replays every class binder recorded so far) filled with the engine's
// class tables and globals, beside a bare Lua state with the standard
// libraries.
#include "bench_game_fixture.h"

#include "korvelx/script/interpreter.h"

#include "lauxlib.h"
#include "lualib.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// A started game, so that every class the start-up binds is recorded.
struct StartedGame : bench::StartedGame {
    StartedGame() : bench::StartedGame({.folder_prefix = "kvl_script_globals_bench_"}) {}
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
