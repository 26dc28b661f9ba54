// When a playing state may hand over to a requested one: the ready window,
// the block time (possibly until the first cycle ends or until a named
// animation trigger), the switch it schedules, and the beat-synchronised
// choice among a redirect's alternatives.
#include "animation/statemachine/state.h"

#include "animation/statemachine/state_instance.h"
#include "animation/statemachine/state_machine.h"
#include "animation/statemachine/state_machine_instance.h"
#include "animation/triggers/trigger_accessors.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cfloat>
#include <cmath>

namespace exit_timing_detail {

// The time of the first animation trigger of that name, as the state's
// trigger accessor finds it, a fraction of the state's cycle; nothing is
// found without an accessor.
bool trigger_time_in_state(const animation::State& state, animation::StateInstance& instance, kvl::idstring name,
                           float& time) {
    const animation::AnimationTriggerAccessor* accessor = state.trigger_accessor(instance);
    return accessor != nullptr && accessor->find_trigger(name.c_str(), 0.0f, FLT_MAX, time);
}

// A ready or ready_end value in the machine's unit, seconds when compared.
float window_edge(const animation::State& state, animation::StateInstance& instance, float value,
                  kvl::idstring trigger) {
    const bool relative = state.machine()->relative_times();
    float found = 0.0f;
    if (!trigger.empty() && trigger_time_in_state(state, instance, trigger, found))
        value = relative ? found : found * instance._length;
    return relative ? value * instance._length : value;
}

// The block time from the element or its time trigger, in the machine's unit.
float block_time(const animation::State& state, animation::StateInstance& instance,
                 const animation::TransitionData& record, bool log) {
    float block = record.time;
    if (record.time_trigger.empty())
        return block;
    if (log)
        kvl::log_inf << "time_trigger not empty";
    if (state.trigger_accessor(instance) == nullptr)
        return block;
    float found = 0.0f;
    if (trigger_time_in_state(state, instance, record.time_trigger, found))
        block = found;
    if (log)
        kvl::log_inf << "finding time trigger";
    return state.machine()->relative_times() ? block : block * instance._length;
}

} // namespace exit_timing_detail

namespace animation {

bool State::is_ready(StateInstance& instance, const State* target) const {
    const TransitionData& record = _transitions.transition_to(target);
    const float ready = exit_timing_detail::window_edge(*this, instance, record.ready, record.ready_trigger);
    const float ready_end =
        exit_timing_detail::window_edge(*this, instance, record.ready_end, record.ready_end_trigger);
    if (ready > instance._time)
        return false;
    // A ready_end of 0 or less leaves the window open at the end.
    return !(ready_end > 0.0f && ready_end <= instance._time);
}

bool State::is_exit_delayed(StateInstance& instance, const State* target) const {
    const TransitionData& record = _transitions.transition_to(target);
    if (record.time_at_exit) {
        if (!(instance._time / instance._length < 1.0f))
            return false;
        kvl::log_inf << "At exit: delayed because of runtime / animation length < 1" << instance._time
                     << instance._length << std::endl;
        return true;
    }
    const float block = exit_timing_detail::block_time(*this, instance, record, true);
    if (_machine->relative_times()) {
        if (!(instance._time < instance._length * block))
            return false;
        kvl::log_inf << "delayed because of block_time * animation length > run time" << block << instance._length
                     << instance._time << std::endl;
        return true;
    }
    if (!(block > instance._time))
        return false;
    kvl::log_inf << "delayed because of block_time > run time" << block << instance._time << std::endl;
    return true;
}

void State::schedule_exit(StateInstance& instance, State* target) const {
    const TransitionData& record = _transitions.transition_to(target);
    instance._next_state = target;
    if (record.time_at_exit) {
        // The blend to the exit state ends as the first cycle ends.
        const State* exit = instance._exit_state;
        const float d = exit != nullptr
                            ? instance._speed / instance._length * blend_time_to(exit)
                            : _transitions.default_transition().blend_out / instance._length * instance._speed;
        instance._switch_time = _machine->relative_times() ? 1.0f - d : (1.0f - d) * instance._length;
    } else {
        instance._switch_time = exit_timing_detail::block_time(*this, instance, record, false);
    }
    instance._switch_start = 0.0f;
}

RedirectChoice State::choose_redirect(StateMachineInstance& machine, StateInstance& instance,
                                      const RedirectData& data) const {
    if (data.sync_type == SYNC_IGNORE_BEAT)
        return {data.redirect, 0.0f, 0.0f};
    if (data.sync_type != SYNC_WAIT_BEAT && data.sync_type != SYNC_SYNC_TARGET)
        kvl::throw_check_failure("engine/application/source/animation/animationstatemachine", __LINE__,
                                 "redirect_data.sync_type == RedirectData::SYNC_IGNORE_BEAT || "
                                 "redirect_data.sync_type == RedirectData::SYNC_SYNC_TARGET || "
                                 "redirect_data.sync_type == RedirectData::SYNC_WAIT_BEAT",
                                 "[AnimationStateMachine] invalid sync type in redirect data");
    kvl::idstring fallback = data.beat_redirects.empty() ? kvl::idstring() : data.beat_redirects.front().redirect;
    float best_distance = FLT_MAX;
    const BeatRedirect* chosen = nullptr;
    float chosen_wait = 0.0f;
    float chosen_start = 0.0f;
    for (const BeatRedirect& entry : data.beat_redirects) {
        State* target = _machine->find_state(entry.redirect);
        float wait = 0.0f;
        if (target == nullptr || !trigger_time(instance, entry.on, wait))
            continue;
        // Where the target would stand if it started now.
        StateInstance candidate(&machine);
        target->enter(candidate);
        if (data.sync_type == SYNC_SYNC_TARGET) {
            const float phase = candidate._speed / candidate._length * wait;
            candidate._phase = phase - std::floor(phase);
        }
        float start = 0.0f;
        if (target->trigger_time(candidate, entry.on, start)) {
            if (chosen == nullptr || wait < chosen_wait) {
                chosen = &entry;
                chosen_wait = wait;
                chosen_start = start;
            }
        } else if (start != FLT_MAX && std::fabs(wait - start) < best_distance) {
            best_distance = std::fabs(wait - start);
            fallback = entry.redirect;
        }
    }
    if (chosen != nullptr)
        return {chosen->redirect, data.sync_type == SYNC_SYNC_TARGET ? 0.0f : chosen_wait, chosen_start};
    if (data.redirect.empty() && !data.beat_redirects.empty())
        return {fallback, 0.0f, 0.0f};
    return {data.redirect, 0.0f, 0.0f};
}

} // namespace animation
