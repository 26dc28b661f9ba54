// Key actions on a started game: 1,000 rigged units (10 in the smoke pass),
// each queuing one callback action on its trigger and running its queue per
// iteration, beside 1,000 bare lua_pcall calls of the same Lua function with
// the same arguments (the unit and the key's name). Items are calls.
#include "rig_machine_bench_game.h"

#include "animation/triggers/trigger.h"
#include "animation/triggers/trigger_action.h"

#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/interpreter.h"

#include "lauxlib.h"

#include <benchmark/benchmark.h>

namespace trigger_bench {

const char* const trigger_bench_machine = R"(<state_machines><state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <default state="walk"/>
    <state name="walk" type="loop" segment="base"><anim name="walk"/></state>
</state_machine></state_machines>)";

const char* const trigger_bench_callbacks = R"lua(
key_calls = 0
key_callbacks = { seen = function(self, unit, name) key_calls = key_calls + 1 end }
)lua";

struct TriggerGame {
    TriggerGame() : rigs("kvl_trigger_bench_", {{"walk", 1.0f}}, trigger_bench_machine) {
        if (!rigs.loaded())
            return;
        rigs.start_machines();
        L = kvl::LuaInterpreter::current()->state();
        if (luaL_dostring(L, trigger_bench_callbacks) != 0)
            return;
        lua_getglobal(L, "key_callbacks");
        const kvl::ScriptRef callbacks(L, -1);
        lua_pop(L, 1);
        for (const auto& unit : rigs.units)
            unit->state_machine_instance()->set_callback_object(callbacks);
        action.name = kvl::idstring("step");
        action.callback = kvl::idstring("seen");
        ready = true;
    }

    int key_calls() {
        lua_getglobal(L, "key_calls");
        const int calls = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return calls;
    }

    bench::RigMachineGame rigs;
    lua_State* L = nullptr;
    animation::TriggerAction action;
    bool ready = false;
};

TriggerGame& trigger_game() {
    static auto* game = new TriggerGame();
    return *game;
}

void BM_QueuedCallbackActions(benchmark::State& state) {
    TriggerGame& game = trigger_game();
    if (!game.ready) {
        state.SkipWithError("the rigs did not load");
        return;
    }
    const int before = game.key_calls();
    for (auto _ : state) {
        for (const auto& unit : game.rigs.units) {
            animation::StateMachineInstance& instance = *unit->state_machine_instance();
            instance.trigger()->fire(game.action);
            instance.fire_pending_actions();
        }
    }
    const int64_t calls = state.iterations() * static_cast<int64_t>(game.rigs.units.size());
    if (game.key_calls() - before != calls)
        state.SkipWithError("not every action reached its callback");
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_QueuedCallbackActions)->Unit(benchmark::kMicrosecond);

// The floor: the callback called straight, one protected call per unit.
void BM_BareLuaPcalls(benchmark::State& state) {
    TriggerGame& game = trigger_game();
    if (!game.ready) {
        state.SkipWithError("the rigs did not load");
        return;
    }
    lua_State* L = game.L;
    const int before = game.key_calls();
    lua_getglobal(L, "key_callbacks");
    lua_getfield(L, -1, "seen");
    const int table = lua_gettop(L) - 1;
    const int function = lua_gettop(L);
    for (auto _ : state) {
        for (const auto& unit : game.rigs.units) {
            lua_pushvalue(L, function);
            lua_pushvalue(L, table);
            unit->push(L);
            lua_pushstring(L, "step");
            if (lua_pcall(L, 3, 0, 0) != 0)
                lua_pop(L, 1);
        }
    }
    lua_pop(L, 2);
    const int64_t calls = state.iterations() * static_cast<int64_t>(game.rigs.units.size());
    if (game.key_calls() - before != calls)
        state.SkipWithError("not every call reached the callback");
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_BareLuaPcalls)->Unit(benchmark::kMicrosecond);

} // namespace trigger_bench
BENCHMARK_MAIN();
