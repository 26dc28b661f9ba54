// A snapshot state freezes the pose the unit shows as it starts and plays
// it, so the next state blends out of a pose no animation holds.
#include "animation/blending/animation_blender.h"
#include "animation/blending/snapshot_animation.h"
#include "animation/statemachine/state_instance.h"
#include "animation/statemachine/state_kinds.h"
#include "animation/statemachine/state_machine_instance.h"

#include <memory>

namespace animation {

void SnapshotState::enter(StateInstance& instance) {
    State::enter(instance);
    instance._length = _length;
}

void SnapshotState::started(StateInstance& instance, const State* previous, float start_time) {
    State::started(instance, previous, start_time);
    StateMachineInstance& machine = *instance._machine;
    auto snapshot = std::make_unique<SnapshotAnimation>();
    snapshot->capture(*machine.animatables(), *machine.unit());
    AnimationBlender& blender = machine.blender();
    blender.set_root(snapshot->root());
    blender.apply_root();
    const float blend = previous == entry_marker() ? 0.0f : transitions().blend_from(previous);
    // The playing animation holds the only reference and deletes it.
    blender.play(segments().front(), snapshot.release(), blend, 1.0f, instance._length * instance._phase);
}

} // namespace animation
