// State machines of 1,000 rigged units. A mix state of four animations
// whose weights are expressions of one parameter: one frame of state updates
// and blending per iteration, beside the same four weight expressions
// evaluated bare with kvl::Expression for as many units. Trigger actions:
// each unit queues and runs one callback action per frame, beside as many
// bare lua_pcalls of the same Lua function. Items are units.
#include "rig_machine_bench_game.h"

#include "animation/triggers/trigger.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/utility/expressions/expression.h"

#include "lauxlib.h"
#include "lua.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

// The weights both benchmarks evaluate, in the mix's order.
const std::array<const char*, 4> mix_bench_weights = {"1 - s", "s", "s * 0.5", "0.25 + s * s"};

std::string mix_bench_machine() {
    std::string entries;
    for (size_t i = 0; i < mix_bench_weights.size(); ++i)
        entries += "<anim name=\"a" + std::to_string(i) + "\" weight=\"" + mix_bench_weights[i] + "\"/>";
    return R"(<state_machines><state_machine name="m" timebase="seconds">
        <segment name="base"/>
        <default state="mix"/>
        <state name="mix" type="mixloop" segment="base"><param name="s" value="0.3"/>)" +
           entries + "</state></state_machine></state_machines>";
}

bench::RigMachineGame& mix_bench_game() {
    static auto* game = new bench::RigMachineGame(
        "kvl_mix_state_bench_", {{"a0", 1.0f}, {"a1", 0.5f}, {"a2", 0.8f}, {"a3", 1.2f}}, mix_bench_machine());
    return *game;
}

void BM_MixStateOfFourAnimations(benchmark::State& state) {
    bench::RigMachineGame& game = mix_bench_game();
    if (!game.loaded()) {
        state.SkipWithError("the rigs did not load");
        return;
    }
    game.start_machines();
    for (auto _ : state)
        game.frame();
    game.stop_machines();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(game.units.size()));
}
BENCHMARK(BM_MixStateOfFourAnimations)->Unit(benchmark::kMicrosecond);

// The four weights alone, once per unit, in an environment of their own.
void BM_FourWeightExpressionsBare(benchmark::State& state) {
    kvl::Expression environment;
    const int s = environment.add_variable("s", kvl::Vector3(0.3f, 0.3f, 0.3f));
    std::array<kvl::ExpressionProgram, 4> programs;
    for (size_t i = 0; i < programs.size(); ++i)
        if (!environment.compile(mix_bench_weights[i], "bench", 1, programs[i])) {
            state.SkipWithError("a weight did not compile");
            return;
        }
    const int units = bench::rig_machine_units();
    float sum = 0.0f;
    for (auto _ : state) {
        for (int u = 0; u < units; ++u) {
            environment.set_variable(s, 0.3f);
            for (const kvl::ExpressionProgram& program : programs)
                sum += environment.evaluate(program);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(units));
}
BENCHMARK(BM_FourWeightExpressionsBare)->Unit(benchmark::kMicrosecond);

// The callback object both trigger benchmarks call: "hit" counts its calls.
kvl::ScriptRef callback_object(lua_State* L) {
    const int top = lua_gettop(L);
    luaL_dostring(L, "bench_hits = 0; bench_callbacks = { hit = function(self, unit, name) bench_hits = bench_hits + 1 end }");
    lua_getglobal(L, "bench_callbacks");
    kvl::ScriptRef object(L, -1);
    lua_settop(L, top);
    return object;
}

void BM_CallbackActionPerUnit(benchmark::State& state) {
    bench::RigMachineGame& game = mix_bench_game();
    kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
    if (!game.loaded() || !interpreter) {
        state.SkipWithError("the rigs did not load");
        return;
    }
    const kvl::ScriptRef object = callback_object(interpreter->state());
    animation::TriggerAction action;
    action.name = kvl::idstring("k");
    action.callback = kvl::idstring("hit");
    game.start_machines();
    for (const auto& unit : game.units)
        unit->state_machine_instance()->set_callback_object(object);
    for (auto _ : state) {
        for (const auto& unit : game.units) {
            animation::StateMachineInstance& instance = *unit->state_machine_instance();
            instance.trigger()->fire(action);
            instance.fire_pending_actions();
        }
    }
    game.stop_machines();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(game.units.size()));
}
BENCHMARK(BM_CallbackActionPerUnit)->Unit(benchmark::kMicrosecond);

// The same function called bare: the table, a nil unit and the key's name.
void BM_BareLuaPcalls(benchmark::State& state) {
    mix_bench_game();
    kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
    if (!interpreter) {
        state.SkipWithError("no interpreter");
        return;
    }
    lua_State* L = interpreter->state();
    const kvl::ScriptRef object = callback_object(L);
    const int top = lua_gettop(L);
    lua_getglobal(L, "bench_callbacks");
    const int table = lua_gettop(L);
    const int units = bench::rig_machine_units();
    for (auto _ : state) {
        for (int u = 0; u < units; ++u) {
            lua_getfield(L, table, "hit");
            lua_pushvalue(L, table);
            lua_pushnil(L);
            lua_pushstring(L, "k");
            if (lua_pcall(L, 3, 0, 0) != 0) {
                state.SkipWithError("the call failed");
                lua_settop(L, top);
                return;
            }
        }
    }
    lua_settop(L, top);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(units));
}
BENCHMARK(BM_BareLuaPcalls)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
