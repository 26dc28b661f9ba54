// What every state does as it plays on a unit: choosing its exit, timing
// its cycle, muting segments, the modifier wishes and the layer fade at its
// exit. The kinds add their own work after these.
#include "animation/statemachine/state.h"

#include "animation/blending/animation_blender.h"
#include "animation/blending/playing_animation.h"
#include "animation/statemachine/state_instance.h"
#include "animation/statemachine/state_machine.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/shared_random.h"

#include <algorithm>
#include <cmath>

namespace state_run_detail {

enum class Wish { RAISE, RELEASE, MUTE, UNMUTE };

// Started states hold a wish per modifier on and a veto per modifier off.
void change_wishes(const animation::State& state, animation::StateMachineInstance& machine, Wish wish) {
    const bool raising = wish == Wish::RAISE || wish == Wish::UNMUTE;
    auto apply = [&](const animation::ModifierSetting& setting, int32_t step) {
        animation::ModifierRequest* request = machine.modifier_request(setting.name);
        if (request == nullptr)
            return;
        request->_wanted_count += raising ? step : -step;
        if (wish == Wish::RAISE && setting.blend_given) {
            request->_blend_given = 1;
            request->_blend_time = setting.blend;
        } else if (wish == Wish::RELEASE && setting.blend_out_given) {
            request->_blend_given = 1;
            request->_blend_time = setting.blend_out;
        }
    };
    for (const animation::ModifierSetting& setting : state.modifiers_on())
        apply(setting, 1);
    for (const animation::ModifierSetting& setting : state.modifiers_off())
        apply(setting, -1);
}

// The end of a cycle's window when the phase passes it: just above 1, so
// that a key at the very end fires with its cycle.
const float cycle_end = std::nextafter(1.0f, 2.0f);

// Wraps one update may make; a cycle shorter than a frame by this much is
// not played through.
constexpr int32_t max_wraps_per_update = 4096;

bool timed(const animation::StateInstance& instance) {
    return std::isfinite(instance._length) && instance._length > 0.0f;
}

} // namespace state_run_detail

namespace animation {

const State* entry_marker() {
    // Never destroyed: instances may compare with it until the process ends.
    static const State* const marker = new State(nullptr);
    return marker;
}

float State::evaluate(const kvl::ExpressionProgram& program) const {
    // Folded constants keep no instructions; a lone variable is one.
    if (!program.instructions.empty())
        return _machine->environment().evaluate(program);
    return program.constant.x;
}

float State::blend_time_to(const State* next) const {
    if (next == nullptr)
        return _transitions.default_transition().blend_out;
    if (!next->_segments.empty() && !_segments.empty() && next->_segments.front() == _segments.front())
        return next->_transitions.blend_from(this);
    return _transitions.transition_to(next).blend_out;
}

void State::enter(StateInstance& instance) {
    instance.reset();
    instance._enter_frame = current_frame_number();
    instance._parameters = _params;
    instance._speed = instance._speed_scale * evaluate(_speed);
    if (_exits.empty())
        return;
    size_t chosen = 0;
    if (_exits.size() >= 2)
        chosen = static_cast<size_t>((static_cast<uint64_t>(kvl::next_random_state()) * _exits.size()) >> 32);
    const kvl::idstring name = _exits[chosen];
    instance._exit_state = _machine->find_state(*instance._machine, name, true);
    if (instance._exit_state == nullptr)
        kvl::log_err << "[AnimationStateMachine] Exit " << name << " in " << _name << " not found." << std::endl;
}

void State::started(StateInstance& instance, const State*, float start_time) {
    StateMachineInstance& machine = *instance._machine;
    instance._muted = machine.segment_muted(_segments.front());
    if (!instance._muted)
        _keys.fire_enter(machine.trigger(), true);
    float phase = instance._speed / instance._length * start_time;
    // A cycle without a usable length ends at once; its phase would be
    // infinite or NaN.
    if (!state_run_detail::timed(instance) || !std::isfinite(phase))
        phase = 1.0f;
    else if (phase >= 1.0f)
        phase -= std::trunc(phase);
    instance._phase = phase;
    instance._time = start_time;
    instance._trigger_phase = phase;
    for (int32_t segment : _muted_segments)
        machine.mute_segment(segment);
    if (!instance._muted)
        state_run_detail::change_wishes(*this, machine, state_run_detail::Wish::RAISE);
    instance._switch_start = 0.0f;
}

void State::update(StateInstance& instance, float time_step) {
    if (current_frame_number() == instance._enter_frame)
        time_step = 0.0f;
    if (!instance._speed_fixed)
        instance._speed = instance._speed_scale * evaluate(_speed);
    const bool timed = state_run_detail::timed(instance);
    // Without a usable cycle length the state stands at its end.
    const float p = timed ? instance._phase + time_step / instance._length * instance._speed : 1.0f;
    // A loop's window stops at the end of the cycle (a key right at the end
    // included); the wraps below open the next cycles.
    const float window_end = _loop && timed && p > 1.0f ? state_run_detail::cycle_end : p;
    if (!instance._muted)
        _keys.fire_window(instance._trigger_phase, window_end, instance._length, instance._machine->trigger(), true,
                          trigger_accessor(instance));
    instance._time += instance._speed * time_step;
    instance._phase = p;
    instance._trigger_phase = std::min(window_end, p);
    if (instance._next_state != nullptr) {
        float t = instance._time;
        if (_machine->relative_times())
            t /= instance._length;
        if (t > instance._switch_time) {
            instance._switch_due = 1;
            return;
        }
    }
    if (_loop) {
        // A fast cycle or a long frame passes several ends: each wraps and
        // fires the keys of the cycle it opens. Past the bound the whole
        // cycles left are dropped unfired, so a runaway speed cannot hold
        // the frame.
        for (int32_t wraps = 0; timed && instance._phase > 1.0f; ++wraps) {
            if (wraps == state_run_detail::max_wraps_per_update) {
                instance._phase -= std::trunc(instance._phase);
                instance._trigger_phase = instance._phase;
                break;
            }
            wrapped(instance);
            const float end = instance._phase > 1.0f ? state_run_detail::cycle_end : instance._phase;
            if (!instance._muted)
                _keys.fire_window(instance._trigger_phase, end, instance._length, instance._machine->trigger(), true,
                                  trigger_accessor(instance));
            instance._trigger_phase = std::min(end, instance._phase);
        }
    } else if (instance._exit_state != nullptr) {
        if (!timed || p > 1.0f - blend_time_to(instance._exit_state) / instance._length * instance._speed)
            instance._exit_reached = 1;
    } else if (!timed ||
               p > 1.0f - _transitions.default_transition().blend_out / instance._length * instance._speed) {
        instance._end_reached = 1;
    }
}

void State::wrapped(StateInstance& instance) {
    instance._trigger_phase = 0.0f;
    instance._phase -= 1.0f;
    if (!instance._muted)
        _keys.fire_loop(instance._machine->trigger(), true);
}

void State::exit(StateInstance& instance, State* next) {
    StateMachineInstance& machine = *instance._machine;
    if (!machine.exit_keys_disabled() && !instance._muted) {
        // A state that reached its exit fires the rest of its cycle first.
        if (instance._exit_reached)
            _keys.fire_window(instance._trigger_phase, 1.0f, instance._length, machine.trigger(), true,
                              trigger_accessor(instance));
        _keys.fire_exit(machine.trigger(), true);
    }
    machine.blender().layer(_segments.front()).fade_out(blend_time_to(next));
    for (int32_t segment : _muted_segments)
        machine.unmute_segment(segment);
    if (!instance._muted)
        state_run_detail::change_wishes(*this, machine, state_run_detail::Wish::RELEASE);
}

void State::mute(StateInstance& instance) {
    state_run_detail::change_wishes(*this, *instance._machine, state_run_detail::Wish::MUTE);
    instance._muted = 1;
}

void State::unmute(StateInstance& instance) {
    state_run_detail::change_wishes(*this, *instance._machine, state_run_detail::Wish::UNMUTE);
    instance._muted = 0;
}

void State::set_speed(StateInstance& instance, float speed) {
    instance._speed = instance._speed_scale * speed;
    instance._speed_fixed = 1;
}

} // namespace animation
