// How a request to play a state, a redirect or an animation of its own
// changes what the segments of one instance play: refused (blocked, not
// ready), postponed (exit delayed, a delay asked for, another request
// running), redirected, or started now.
#include "animation/statemachine/state_machine.h"

#include "animation/blending/animation_blender.h"
#include "animation/statemachine/state_instance.h"
#include "animation/statemachine/state_machine_instance.h"
#include "world/unit.h"

#include "korvelx/utility/log.h"

namespace play_requests_detail {

constexpr float least_delay = 0.0001f;

// One more in the counter for its scope, however the scope is left.
class ScopedDepth {
public:
    explicit ScopedDepth(int& depth) : _depth(depth) { ++_depth; }
    ~ScopedDepth() { --_depth; }
    ScopedDepth(const ScopedDepth&) = delete;
    ScopedDepth& operator=(const ScopedDepth&) = delete;

private:
    int& _depth;
};

// Redirect requests in progress, over every instance: the outermost one
// plays no plain state name.
int redirect_depth = 0;

// Requests in progress, play and redirect alike, over every instance: a
// redirect cycle across segments, which no one state's table shows, ends
// at this depth instead of at the end of the stack.
constexpr int longest_request_chain = 64;
int request_depth = 0;

// Logs when the chain of requests is too long.
bool request_chain_too_long(const animation::StateMachine& machine, const animation::StateMachineInstance& instance,
                            kvl::idstring name) {
    if (request_depth <= longest_request_chain)
        return false;
    kvl::log_err << "[StateMachine] Requests in machine " << machine.name() << " in unit "
                 << (instance.unit() ? instance.unit()->name() : kvl::idstring()) << " chain more than "
                 << longest_request_chain << " redirects deep at " << name << " (a redirect cycle); nothing is played."
                 << std::endl;
    return true;
}

bool is_plain(const animation::RedirectData& data) {
    return data.sync_type == animation::SYNC_IGNORE_BEAT && data.redirect.empty();
}

float switch_time(const animation::StateMachine& machine, const animation::StateInstance& instance, float delay) {
    const float time = instance._time + delay;
    return machine.relative_times() ? time / instance._length : time;
}

} // namespace play_requests_detail

namespace animation {

State* StateMachine::find_state(const StateMachineInstance& instance, kvl::idstring name, bool log) const {
    State* state = find_state(name);
    if (state == nullptr && log)
        kvl::log_err << "[StateMachine] No state " << name << " in machine " << _name << " in unit "
                     << instance.unit()->name() << std::endl;
    return state;
}

State* StateMachine::play(StateMachineInstance& instance, State* target, float delay, float start) const {
    using namespace play_requests_detail;
    const ScopedDepth chain(request_depth);
    if (request_chain_too_long(*this, instance, target->name()))
        return nullptr;
    if (instance._updating) {
        instance._deferred_state = target;
        instance._deferred_delay = delay;
        instance._deferred_start = start;
        return target;
    }
    // A state filed under a segment the machine lacks plays nowhere.
    const int32_t first_segment = target->segments().empty() ? -1 : target->segments().front();
    if (first_segment < 0 || static_cast<size_t>(first_segment) >= instance._states.size())
        return nullptr;
    instance._updating = 1;
    instance._deferred_state = nullptr;
    instance._deferred_delay = instance._deferred_start = 0.0f;
    State* result = nullptr;
    try {
        result = [&]() -> State* {
            std::vector<State*>& states = instance._states;
            if (!instance.blocking_disabled())
                for (State* playing : states)
                    if (playing != nullptr && playing->transitions().is_blocked(target) &&
                        !instance.is_unblocked(playing->name(), target->group()))
                        return nullptr;

            // Up the chain of parents from the target's segment to the first
            // that plays something; g ends at the last segment visited.
            const int32_t first = target->segments().front();
            const State* previous = nullptr;
            int32_t g = first;
            for (int32_t at = first; at >= 0 && static_cast<size_t>(at) < states.size();
                 at = _segment_parents[static_cast<size_t>(at)]) {
                g = at;
                if (states[static_cast<size_t>(at)] != nullptr) {
                    previous = states[static_cast<size_t>(at)];
                    break;
                }
            }

            if (instance._first_play) {
                instance._first_play = 0;
                previous = entry_marker();
            } else if (previous != nullptr) {
                State* p = states[static_cast<size_t>(g)];
                StateInstance& segment = instance.instances()[static_cast<size_t>(g)];
                if (!instance.blocking_disabled() && !p->is_ready(segment, target))
                    return nullptr;
                const RedirectData& data = p->transitions().redirect_for(target->name());
                if (p->is_exit_delayed(segment, target)) {
                    p->schedule_exit(segment, target);
                    if (is_plain(data))
                        return target;
                    if (data.leads_to_no_state())
                        return nullptr;
                    if (data.sync_type != SYNC_IGNORE_BEAT && data.redirect.empty())
                        return find_state(instance, data.beat_redirects.front().redirect, true);
                    return find_state(instance, data.redirect, true);
                }
                if (data.leads_to_no_state())
                    return nullptr;
                if (!is_plain(data)) {
                    const RedirectChoice choice = p->choose_redirect(instance, segment, data);
                    State* chosen = find_state(instance, choice.name, true);
                    if (choice.delay > least_delay) {
                        segment._next_state = chosen;
                        segment._switch_time = switch_time(*this, segment, choice.delay);
                        segment._switch_start = choice.start;
                        return chosen;
                    }
                    if (chosen == nullptr)
                        return nullptr;
                    // Deferred while this request runs, then played as it ends.
                    return play(instance, chosen, 0.0f, choice.start);
                }
            }

            if (previous != nullptr && delay > least_delay) {
                StateInstance& segment = instance.instances()[static_cast<size_t>(g)];
                segment._next_state = target;
                segment._switch_time = switch_time(*this, segment, delay);
                segment._switch_start = start;
                return target;
            }

            AnimationBlender& blender = instance.blender();
            for (int32_t w : target->segments()) {
                if (w < 0 || static_cast<size_t>(w) >= states.size())
                    continue;
                const auto i = static_cast<size_t>(w);
                if (State* playing = states[i]) {
                    playing->exit(instance.instances()[i], target);
                    states[i] = nullptr;
                } else {
                    const float blend = previous == entry_marker() ? 0.0f : target->transitions().blend_from(previous);
                    blender.stop_layer(w, blend);
                }
            }
            StateInstance& segment = instance.instances()[static_cast<size_t>(first)];
            states[static_cast<size_t>(first)] = target;
            target->enter(segment);
            target->started(segment, previous, start);
            return target;
        }();
    } catch (...) {
        instance._updating = 0;
        throw;
    }
    State* deferred = instance._deferred_state;
    const float deferred_delay = instance._deferred_delay;
    const float deferred_start = instance._deferred_start;
    instance._updating = 0;
    if (deferred != nullptr)
        return play(instance, deferred, deferred_delay, deferred_start);
    return result;
}

State* StateMachine::redirect(StateMachineInstance& instance, kvl::idstring name, float delay, float start) const {
    using namespace play_requests_detail;
    const ScopedDepth depth(redirect_depth);
    const ScopedDepth chain(request_depth);
    if (request_chain_too_long(*this, instance, name))
        return nullptr;
    if (name == empty_redirect_name())
        return nullptr;
    const std::vector<State*>& states = instance._states;
    for (size_t i = states.size(); i-- > 0;) {
        State* playing = states[i];
        if (playing == nullptr)
            continue;
        const RedirectData& data = playing->transitions().redirect_for(name);
        if (data.leads_to_no_state())
            return nullptr;
        if (!is_plain(data)) {
            const RedirectChoice choice = playing->choose_redirect(instance, instance.instances()[i], data);
            return redirect(instance, choice.name, choice.delay, choice.start);
        }
    }
    State* state = find_state(name);
    if (redirect_depth > 1 && state != nullptr)
        return play(instance, state, delay, start);
    return nullptr;
}

State* StateMachine::play_raw(StateMachineInstance& instance, kvl::idstring name, lua_State* L, int index) {
    State* state = add_script_state(&instance, name, L, index);
    return play(instance, state, 0.0f, 0.0f);
}

} // namespace animation
