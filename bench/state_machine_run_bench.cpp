// State machines on a started game: 1,000 rigged units, each playing a
// two-segment machine (a looping state below, an upper state that plays
// once and ends), one frame of state updates and blending per iteration,
// beside the same units' blending alone. Items are units.
#include "bench_game_fixture.h"
#include "bench_korvel_file.h"

#include "../engine/application/tests/animation/animation_project.h"

#include "animation/animation_manager.h"
#include "animation/animator.h"
#include "animation/statemachine/state_machine_instance.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader.h"
#include "world/unit.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

int machine_bench_units() { return std::getenv("KVL_BENCH_SMOKE") ? 10 : 1000; }

std::vector<animation_test::BoneKeys> machine_bench_keys(float length) {
    return {{"m_0", {{0.0f, {0, 0, 0}}, {length, {0, 100, 0}}}, {{0.0f, {0, 0, 0, 1}}, {length, {0, 0, 0, 1}}}},
            {"m_1", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}, {length, {0, 0, 0.7071068f, 0.7071068f}}}},
            {"m_2", {{0.0f, {0, 0, 20}}}, {{0.0f, {0, 0, 0, 1}}}}};
}

const char* const machine_bench_definitions = R"(<anim_def>
    <animatable_set name="rig_bones">
        <bone name="m_0" root="true" alignment="true"/>
        <bone name="m_1"/>
        <bone name="m_2"/>
    </animatable_set>
    <animation_set name="rig" animatable_set="rig_bones">
        <anim name="walk" file="anims/walk.blb"/>
        <anim name="wave" file="anims/wave.blb"/>
    </animation_set>
</anim_def>)";

// The upper state ends and comes again: a request a second keeps it busy.
const char* const machine_bench_machine = R"(<state_machines><state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <segment name="upper" parent="base"/>
    <default state="walk"/>
    <default state="wave"/>
    <state name="walk" type="loop" segment="base"><anim name="walk"/></state>
    <state name="wave" type="once" segment="upper"><anim name="wave"/><default blend_out="0.2" blend="0.2"/></state>
</state_machine></state_machines>)";

struct MachineBenchGame {
    MachineBenchGame() : game(files()) {
        animation::AnimationManager& manager = *animation::AnimationManager::instance();
        kvl::Node node;
        kvl::parse_xml_into(node, machine_bench_definitions);
        manager.read_definitions(node);
        kvl::Node machines;
        kvl::parse_xml_into(machines, machine_bench_machine);
        manager.read_state_machines(machines);
        machine = manager.state_machine(kvl::idstring("m"));
        for (int i = 0; i < machine_bench_units(); ++i) {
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
            f.folder_prefix = "kvl_state_machine_bench_";
            f.extra_files = {
                {"units/rig.korvel", bench::korvel_file_of_models(3)},
                {"data/objects/rig.xml", R"(<dynamic_object><korvel file="units/rig.korvel" orientation_object="m_0"/>
                    <object name="m_0"/><object name="m_1"/><object name="m_2"/><animation_set name="rig"/></dynamic_object>)"},
                {"anims/walk.blb", animation_test::animation_blb(1.0f, machine_bench_keys(1.0f))},
                {"anims/wave.blb", animation_test::animation_blb(0.5f, machine_bench_keys(0.5f))}};
            return f;
        }();
        return value;
    }
    bench::StartedGame game;
    SceneModelLoader loader;
    animation::StateMachine* machine = nullptr;
    std::vector<std::unique_ptr<Unit>> units;
};

MachineBenchGame& machine_bench_game() {
    static MachineBenchGame* game = new MachineBenchGame;
    return *game;
}

constexpr float machine_bench_step = 1.0f / 30.0f;

void BM_StateMachinesAndBlending(benchmark::State& state) {
    MachineBenchGame& game = machine_bench_game();
    if (!game.machine || static_cast<int>(game.units.size()) != machine_bench_units()) {
        state.SkipWithError("the rigs did not load");
        return;
    }
    for (const auto& unit : game.units)
        unit->set_state_machine_instance(animation::StateMachineInstance::create(game.machine, unit.get()));
    int frame = 0;
    for (auto _ : state) {
        game.game.application->advance_frame_count();
        const bool wave = ++frame % 30 == 0;
        for (const auto& unit : game.units) {
            animation::StateMachineInstance& instance = *unit->state_machine_instance();
            if (wave)
                instance.play(kvl::idstring("wave"));
            instance.update(machine_bench_step);
            unit->scene_model()->animator()->update(machine_bench_step);
            instance.fire_pending_actions();
        }
    }
    for (const auto& unit : game.units)
        unit->set_state_machine_instance(nullptr);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(game.units.size()));
}
BENCHMARK(BM_StateMachinesAndBlending)->Unit(benchmark::kMicrosecond);

// The same two layers played straight on the blenders, without states.
void BM_BlendingAlone(benchmark::State& state) {
    MachineBenchGame& game = machine_bench_game();
    if (static_cast<int>(game.units.size()) != machine_bench_units()) {
        state.SkipWithError("the rigs did not load");
        return;
    }
    for (const auto& unit : game.units) {
        animation::SceneModelAnimator& animator = *unit->scene_model()->animator();
        animator.blender().clear();
        animator.play(kvl::idstring("walk"), 0, 0.0f);
        animator.play(kvl::idstring("wave"), 1, 0.2f);
    }
    for (auto _ : state) {
        game.game.application->advance_frame_count();
        for (const auto& unit : game.units)
            unit->scene_model()->animator()->update(machine_bench_step);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(game.units.size()));
}
BENCHMARK(BM_BlendingAlone)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
