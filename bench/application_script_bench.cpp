// What a script pays to ask the application for the game time: calls of
// Application:time() from a Lua loop (the class's stub: the object check, the
// timer manager, the push) beside a plain C function that returns a number,
// the least a call from Lua into C can cost.
#include "bench_game_fixture.h"

#include "korvelx/script/interpreter.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// A started game, so that every class the start-up binds is recorded.
struct StartedGame : bench::StartedGame {
    StartedGame() : bench::StartedGame({.folder_prefix = "kvl_application_script_bench_"}) {}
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
