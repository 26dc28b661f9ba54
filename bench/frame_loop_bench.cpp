// Frames per second of the sample game's set-up (its context and scene
// configuration) with empty callbacks, through Application::run_frame, beside
// a bare loop that only calls the same callbacks with lua_getglobal and
// lua_pcall: the difference is what one frame of the engine costs around the
// scripts.
#include "bench_game_fixture.h"

#include "lauxlib.h"
#include "lualib.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

const char* const empty_callbacks = "function init() end\n"
                                    "function update(time, delta) end\n"
                                    "function render() end\n";

// The sample's configuration in a temporary folder, started as the shell
// starts it (without the console and the instance lock).
struct SampleGame : bench::StartedGame {
    SampleGame()
        : bench::StartedGame({
              .folder_prefix = "kvl_frame_loop_bench_",
              .game_name = R"(short_name="Sample" long_name="korvelx sample game" full_name="korvelx sample game")",
              .scenes = R"(<scenes><world layer_setup="world" pre_clear_flags="surface|depth|stencil"/></scenes>)",
              .main_script = empty_callbacks,
              .database_name = "sample",
              .failure = "the sample did not start",
          }) {}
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
