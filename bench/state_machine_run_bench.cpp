// State machines on a started game: 1,000 rigged units, each playing a
// two-segment machine (a looping state below, an upper state that plays
// once and ends), one frame of state updates and blending per iteration,
// beside the same units' blending alone. Items are units.
#include "rig_machine_bench_game.h"

#include <benchmark/benchmark.h>

namespace {

// The upper state ends and comes again: a request a second keeps it busy.
const char* const machine_bench_machine = R"(<state_machines><state_machine name="m" timebase="seconds">
    <segment name="base"/>
    <segment name="upper" parent="base"/>
    <default state="walk"/>
    <default state="wave"/>
    <state name="walk" type="loop" segment="base"><anim name="walk"/></state>
    <state name="wave" type="once" segment="upper"><anim name="wave"/><default blend_out="0.2" blend="0.2"/></state>
</state_machine></state_machines>)";

bench::RigMachineGame& machine_bench_game() {
    static auto* game =
        new bench::RigMachineGame("kvl_state_machine_bench_", {{"walk", 1.0f}, {"wave", 0.5f}}, machine_bench_machine);
    return *game;
}

void BM_StateMachinesAndBlending(benchmark::State& state) {
    bench::RigMachineGame& game = machine_bench_game();
    if (!game.loaded()) {
        state.SkipWithError("the rigs did not load");
        return;
    }
    game.start_machines();
    int frame = 0;
    for (auto _ : state) {
        const bool wave = ++frame % 30 == 0;
        game.frame([wave](animation::StateMachineInstance& instance) {
            if (wave)
                instance.play(kvl::idstring("wave"));
        });
    }
    game.stop_machines();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(game.units.size()));
}
BENCHMARK(BM_StateMachinesAndBlending)->Unit(benchmark::kMicrosecond);

// The same two layers played straight on the blenders, without states.
void BM_BlendingAlone(benchmark::State& state) {
    bench::RigMachineGame& game = machine_bench_game();
    if (!game.loaded()) {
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
            unit->scene_model()->animator()->update(bench::rig_machine_step);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(game.units.size()));
}
BENCHMARK(BM_BlendingAlone)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
