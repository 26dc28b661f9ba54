// 10,000 script "line" calls a frame through a brush, beside the same thick
// lines put straight into a triangle-drawer atom: milliseconds a frame of
// each and their ratio in one run.
#include "application/brush.h"
#include "application/utility_script_classes.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/script/values/value_binders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

int brush_bench_lines() { return std::getenv("KVL_BENCH_SMOKE") ? 1000 : 10000; }

void BrushLines_BesideAtomLines(benchmark::State& state) {
    const int lines = brush_bench_lines();
    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);
    Draw* draw = Draw::instance();
    draw->push(L);
    lua_setglobal(L, "Draw");
    kvl::script::State(L).run_string("b = Draw:brush(Color(0, 1, 0)) from = Vector3(0, 0, 0) to = Vector3(100, 0, 0) "
                                     "function frame(n) for i = 1, n do b:line(from, to) end end");
    const std::string frame = "frame(" + std::to_string(lines) + ")";

    kvl::TriDrawer direct;
    const kvl::Vector3 from{0, 0, 0}, to{100, 0, 0}, up{0, 0, 1};
    double brush_seconds = 0.0, atom_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        kvl::script::State(L).run_string(frame);
        brush_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The frame's ageing: last frame's atoms retire and come back.
        draw->tri_drawer.age_atoms(1.0f / 30.0f);

        start = std::chrono::steady_clock::now();
        kvl::TriDrawerAtom* atom = direct.get_atom({}, 1000, 0.0f);
        for (int i = 0; i < lines; ++i)
            atom->add_thick_line(from, to, 1.0f, up, 0xFF00FF00u);
        atom_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(atom->vertices().data());
        direct.age_atoms(1.0f / 30.0f);
    }
    const double frames = double(state.iterations());
    state.counters["brush_ms_per_frame"] = frames > 0 ? brush_seconds * 1e3 / frames : 0.0;
    state.counters["atom_ms_per_frame"] = frames > 0 ? atom_seconds * 1e3 / frames : 0.0;
    state.counters["ratio"] = atom_seconds > 0.0 ? brush_seconds / atom_seconds : 0.0;
    kvl::script::State(L).run_string("b = nil collectgarbage() collectgarbage()");
    delete draw;
}

BENCHMARK(BrushLines_BesideAtomLines)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
