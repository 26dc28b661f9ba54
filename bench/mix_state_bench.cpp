// State machines of 1,000 rigged units. A mix state of four animations
// whose weights are expressions of one parameter: one frame of state updates
// and blending per iteration, beside the same four weight expressions
// evaluated bare with kvl::Expression for as many units. Trigger actions:
// each unit queues and runs one callback action per frame, beside as many
// bare lua_pcalls of the same Lua function. Items are units.
#include "bench_game_fixture.h"
#include "bench_korvel_file.h"

#include "../engine/application/tests/animation/animation_project.h"

#include "animation/animation_manager.h"
#include "animation/animator.h"
#include "animation/statemachine/state_machine_instance.h"
#include "animation/triggers/trigger.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader.h"
#include "world/unit.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/expressions/expression.h"

#include "lauxlib.h"
#include "lua.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

int mix_bench_units() { return std::getenv("KVL_BENCH_SMOKE") ? 10 : 1000; }

constexpr float mix_bench_step = 1.0f / 30.0f;

// The weights both benchmarks evaluate, in the mix's order.
const std::array<const char*, 4> mix_bench_weights = {"1 - s", "s", "s * 0.5", "0.25 + s * s"};

std::vector<animation_test::BoneKeys> mix_bench_keys(float length) {
    return {{"m_0", {{0.0f, {0, 0, 0}}, {length, {0, 100, 0}}}, {{0.0f, {0, 0, 0, 1}}, {length, {0, 0, 0, 1}}}},
            {"m_1", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}, {length, {0, 0, 0.7071068f, 0.7071068f}}}},
            {"m_2", {{0.0f, {0, 0, 20}}}, {{0.0f, {0, 0, 0, 1}}}}};
}

const char* const mix_bench_definitions = R"(<anim_def>
    <animatable_set name="rig_bones">
        <bone name="m_0" root="true" alignment="true"/>
        <bone name="m_1"/>
        <bone name="m_2"/>
    </animatable_set>
    <animation_set name="rig" animatable_set="rig_bones">
        <anim name="a0" file="anims/a0.blb"/>
        <anim name="a1" file="anims/a1.blb"/>
        <anim name="a2" file="anims/a2.blb"/>
        <anim name="a3" file="anims/a3.blb"/>
    </animation_set>
</anim_def>)";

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

struct MixBenchGame {
    MixBenchGame() : game(files()) {
        animation::AnimationManager& manager = *animation::AnimationManager::instance();
        kvl::Node node;
        kvl::parse_xml_into(node, mix_bench_definitions);
        manager.read_definitions(node);
        kvl::Node machines;
        kvl::parse_xml_into(machines, mix_bench_machine());
        manager.read_state_machines(machines);
        machine = manager.state_machine(kvl::idstring("m"));
        for (int i = 0; i < mix_bench_units(); ++i) {
            auto unit = std::make_unique<Unit>(kvl::idstring("rig"), 6);
            unit->set_scene_model(std::unique_ptr<SceneModel>(loader.get_model(
                nullptr, "rig.xml", kvl::Vector3(), kvl::GQuat(), kvl::idstring("rig"), kvl::idstring("rig"))));
            if (!unit->scene_model() || !unit->scene_model()->animator())
                return;
            units.push_back(std::move(unit));
        }
    }
    static const bench::GameFiles& files() {
        static const bench::GameFiles value = [] {
            bench::GameFiles f;
            f.folder_prefix = "kvl_mix_state_bench_";
            f.extra_files = {
                {"units/rig.korvel", bench::korvel_file_of_models(3)},
                {"data/objects/rig.xml", R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="m_0"/>
                    <object name="m_0"/><object name="m_1"/><object name="m_2"/><animation_set name="rig"/></dynamic_object>)"}};
            const float lengths[] = {1.0f, 0.5f, 0.8f, 1.2f};
            for (int i = 0; i < 4; ++i)
                f.extra_files.emplace_back("anims/a" + std::to_string(i) + ".blb",
                                           animation_test::animation_blb(lengths[i], mix_bench_keys(lengths[i])));
            return f;
        }();
        return value;
    }
    bench::StartedGame game;
    SceneModelLoader loader;
    animation::StateMachine* machine = nullptr;
    std::vector<std::unique_ptr<Unit>> units;
};

MixBenchGame& mix_bench_game() {
    static MixBenchGame* game = new MixBenchGame;
    return *game;
}

void BM_MixStateOfFourAnimations(benchmark::State& state) {
    MixBenchGame& game = mix_bench_game();
    if (!game.machine || static_cast<int>(game.units.size()) != mix_bench_units()) {
        state.SkipWithError("the rigs did not load");
        return;
    }
    for (const auto& unit : game.units)
        unit->set_state_machine_instance(animation::StateMachineInstance::create(game.machine, unit.get()));
    for (auto _ : state) {
        game.game.application->advance_frame_count();
        for (const auto& unit : game.units) {
            animation::StateMachineInstance& instance = *unit->state_machine_instance();
            instance.update(mix_bench_step);
            unit->scene_model()->animator()->update(mix_bench_step);
            instance.fire_pending_actions();
        }
    }
    for (const auto& unit : game.units)
        unit->set_state_machine_instance(nullptr);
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
    const int units = mix_bench_units();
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
    MixBenchGame& game = mix_bench_game();
    kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
    if (!game.machine || !interpreter || static_cast<int>(game.units.size()) != mix_bench_units()) {
        state.SkipWithError("the rigs did not load");
        return;
    }
    const kvl::ScriptRef object = callback_object(interpreter->state());
    animation::TriggerAction action;
    action.name = kvl::idstring("k");
    action.callback = kvl::idstring("hit");
    for (const auto& unit : game.units) {
        unit->set_state_machine_instance(animation::StateMachineInstance::create(game.machine, unit.get()));
        unit->state_machine_instance()->set_callback_object(object);
    }
    for (auto _ : state) {
        for (const auto& unit : game.units) {
            animation::StateMachineInstance& instance = *unit->state_machine_instance();
            instance.trigger()->fire(action);
            instance.fire_pending_actions();
        }
    }
    for (const auto& unit : game.units)
        unit->set_state_machine_instance(nullptr);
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
    const int units = mix_bench_units();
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
