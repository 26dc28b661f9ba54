// A mix state blends cycles by weights from expressions. An animation
// starts when its weight first turns positive and keeps in step with the
// first one started; the state's speed is corrected so the blend keeps the
// weighted mean pace of its cycles.
#include "animation/statemachine/mix_state_instance.h"

#include "animation/blending/animation_blender.h"
#include "animation/blending/playing_animation.h"
#include "animation/definitions/animation.h"
#include "animation/statemachine/state_animations.h"
#include "animation/statemachine/state_kinds.h"
#include "animation/statemachine/state_machine.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/utility/expressions/expression.h"

#include <algorithm>
#include <cmath>

namespace mix_state_detail {

// Below this total change of the weights nothing is recomputed.
constexpr float least_change = 0.00001f;
// Stands for the cycle length until the first animation starts.
constexpr float placeholder_length = 1000.0f;

animation::PlayingAnimation* playing_of(const animation::StateInstance& instance, int32_t handle) {
    return handle == -1 ? nullptr : instance._machine->blender().find_animation(handle);
}

// An animation of length 0 (or a cycle of length 0) has no rate of its own:
// it plays at the state's speed rather than spreading 0/0 to every speed.
float speed_factor(float animation_length, float cycle_length) {
    const float factor = animation_length / cycle_length;
    return std::isfinite(factor) && factor > 0.0f ? factor : 1.0f;
}

} // namespace mix_state_detail

namespace animation {

MixStateInstance::~MixStateInstance() {
    for (MixEntry& entry : _entries)
        if (entry.animation)
            entry.animation->remove_reference();
}

int MixState::collect_animations(int table, lua_State* L) const {
    table = State::collect_animations(table, L);
    append_names(L, table, _animation_names);
    return table;
}

void MixState::enter(StateInstance& instance) {
    State::enter(instance);
    instance._custom = std::make_unique<MixStateInstance>();
    instance.custom<MixStateInstance>()._entries.resize(static_cast<size_t>(_animation_count));
    instance._length = mix_state_detail::placeholder_length;
}

void MixState::started(StateInstance& instance, const State* previous, float start_time) {
    State::started(instance, previous, start_time);
    instance.custom<MixStateInstance>()._blend_time =
        previous == entry_marker() ? 0.0f : transitions().blend_from(previous);
}

void MixState::start_animation(StateInstance& instance, size_t i) const {
    auto& part = instance.custom<MixStateInstance>();
    MixEntry& entry = part._entries[i];
    Animation* found = required_animation(*instance._machine, _animation_names[i], "a.exists()");
    entry.animation = found;
    if (instance._length == mix_state_detail::placeholder_length)
        instance._length = found->length();
    entry.speed_factor = mix_state_detail::speed_factor(found->length(), instance._length);
    part._accessor.set(static_cast<uint32_t>(i), found->trigger_events());
    AnimationBlender& blender = instance._machine->blender();
    const int32_t handle = blender.play(segments().front(), found, part._blend_time, 1.0f,
                                        instance._phase * instance._length);
    PlayingAnimation* playing = blender.find_animation(handle);
    if (part._main_index == -1) {
        part._main_index = static_cast<int32_t>(i);
    } else if (playing) {
        // Joins at the main animation's place in its cycle and its fade, so
        // it does not pop in.
        const int32_t main_handle = part._entries[static_cast<size_t>(part._main_index)].handle;
        const PlayingAnimation* main = blender.find_animation(main_handle);
        float ratio = main ? main->_time / main->_animation->length() : 0.0f;
        if (!std::isfinite(ratio))
            ratio = 0.0f; // a main animation of length 0 has no place in a cycle

        playing->_weight_ramp = blender.animation_fade(main_handle);
        playing->_time = found->length() * ratio;
    }
    if (playing) {
        playing->_speed = entry.speed_factor * instance._speed;
        // Until the weights are next recomputed it weighs what its weight says.
        playing->_scale = std::max(entry.weight, 0.0f);
        playing->_strongest = 0;
        if (instance._muted)
            playing->mute(transitions().default_transition().blend_out);
    }
    entry.handle = handle;
}

void MixState::update(StateInstance& instance, float time_step) {
    State::update(instance, time_step);
    auto& part = instance.custom<MixStateInstance>();
    if (!part._full_blend_fired && part._main_index != -1) {
        const PlayingAnimation* main =
            mix_state_detail::playing_of(instance, part._entries[static_cast<size_t>(part._main_index)].handle);
        if (main && main->_weight_ramp._weight == 1.0f) {
            part._full_blend_fired = 1;
            keys().fire_full_blend(instance._machine->trigger(), true);
        }
    }
    for (const MixEntry& entry : part._entries)
        if (PlayingAnimation* playing = mix_state_detail::playing_of(instance, entry.handle))
            playing->_speed = entry.speed_factor * instance._speed;
    kvl::Expression& environment = machine()->environment();
    if (_speed_variable >= 0)
        environment.set_variable(_speed_variable, instance._speed / instance._speed_scale);
    apply_parameters(instance, environment);

    float change = 0.0f;
    for (size_t i = 0; i < part._entries.size(); ++i) {
        const float w = evaluate(_weights[i]);
        change += std::fabs(part._entries[i].weight - w);
        part._entries[i].weight = w;
        if (w > 0.0f && part._entries[i].animation == nullptr)
            start_animation(instance, i);
    }
    // A mix always plays its first animation, even at weight 0.
    if (part._main_index == -1 && !part._entries.empty())
        start_animation(instance, 0);
    if (change < mix_state_detail::least_change)
        return;
    reweigh(instance);
}

void MixState::reweigh(StateInstance& instance) const {
    auto& part = instance.custom<MixStateInstance>();
    AnimationBlender& blender = instance._machine->blender();
    // The root as blended with the old weights stays where it is.
    blender.sync_root();
    const kvl::Matrix4 root = blender.root();
    float length_sum = 0.0f;
    float weight_sum = 0.0f;
    float strongest_weight = 0.0f;
    int32_t strongest_index = 0;
    int32_t strongest_handle = -1;
    for (size_t i = 0; i < part._entries.size(); ++i) {
        const MixEntry& entry = part._entries[i];
        if (PlayingAnimation* playing = mix_state_detail::playing_of(instance, entry.handle))
            playing->_scale = std::max(entry.weight, 0.0f);
        length_sum += entry.weight / entry.speed_factor;
        weight_sum += entry.weight;
        if (entry.weight > strongest_weight) {
            strongest_weight = entry.weight;
            strongest_index = static_cast<int32_t>(i);
            strongest_handle = entry.handle;
        }
    }
    part._strongest_index = strongest_index;
    part._accessor.select(static_cast<uint32_t>(strongest_index));
    float correction = weight_sum == 0.0f ? 1.0f : length_sum / weight_sum;
    if (!std::isfinite(correction))
        correction = 1.0f;
    if (correction != instance._speed_scale) {
        instance._speed = correction / instance._speed_scale * instance._speed;
        instance._speed_scale = correction;
    }
    if (strongest_handle != part._strongest_handle) {
        // The animation that was strongest says so before the new one does.
        if (PlayingAnimation* old = part._strongest_handle > 0 ? blender.find_animation(part._strongest_handle)
                                                               : nullptr) {
            old->_strongest = 0;
            if (old->triggers_on())
                old->animation()->keys().fire_exit_strongest(old->_trigger_target, false);
        }
        if (PlayingAnimation* now = strongest_handle > 0 ? blender.find_animation(strongest_handle) : nullptr) {
            now->_strongest = 1;
            if (now->triggers_on())
                now->animation()->keys().fire_enter_strongest(now->_trigger_target, true);
        }
        part._strongest_handle = strongest_handle;
    }
    blender.set_root(root);
    blender.apply_root();
}

void MixState::wrapped(StateInstance& instance) {
    State::wrapped(instance);
    for (const MixEntry& entry : instance.custom<MixStateInstance>()._entries)
        if (PlayingAnimation* playing = mix_state_detail::playing_of(instance, entry.handle))
            playing->wrap();
}

void MixState::mute(StateInstance& instance) {
    State::mute(instance);
    if (!instance._custom)
        return;
    for (const MixEntry& entry : instance.custom<MixStateInstance>()._entries)
        if (PlayingAnimation* playing = mix_state_detail::playing_of(instance, entry.handle))
            playing->mute(transitions().default_transition().blend_out);
}

void MixState::unmute(StateInstance& instance) {
    State::unmute(instance);
    if (!instance._custom)
        return;
    for (const MixEntry& entry : instance.custom<MixStateInstance>()._entries)
        if (PlayingAnimation* playing = mix_state_detail::playing_of(instance, entry.handle))
            playing->unmute(transitions().default_blend());
}

AnimationTriggerAccessor* MixState::trigger_accessor(StateInstance& instance) const {
    return instance._custom ? &instance.custom<MixStateInstance>()._accessor : nullptr;
}

bool MixState::trigger_time(StateInstance& instance, kvl::idstring beat, float& time) const {
    const MixEntry* strongest = nullptr;
    float best = -1.0f;
    if (instance._custom)
        for (const MixEntry& entry : instance.custom<MixStateInstance>()._entries)
            if (entry.weight > best) {
                best = entry.weight;
                strongest = &entry;
            }
    // Not found when every weight is below -1 or the strongest never started.
    if (strongest == nullptr || strongest->animation == nullptr) {
        time = 3.4028235e38f;
        return false;
    }
    return next_beat_time(strongest->animation, instance, beat, _loop, time);
}

} // namespace animation
