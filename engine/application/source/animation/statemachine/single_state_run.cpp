// A single state plays one animation, drawn from its weighted list at every
// enter, on the unit's blender in the state's first segment.
#include "animation/statemachine/single_state_instance.h"

#include "animation/blending/animation_blender.h"
#include "animation/definitions/animation.h"
#include "animation/definitions/animation_set.h"
#include "animation/statemachine/state_animations.h"
#include "animation/statemachine/state_kinds.h"
#include "animation/statemachine/state_machine.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/shared_random.h"

#include <string>

namespace single_state_detail {

animation::PlayingAnimation* playing_of(animation::StateInstance& instance) {
    if (!instance._custom)
        return nullptr;
    auto& part = instance.custom<animation::SingleStateInstance>();
    return instance._machine->blender().find_animation(part._handle);
}

} // namespace single_state_detail

namespace animation {

SingleStateInstance::~SingleStateInstance() {
    if (_animation)
        _animation->remove_reference();
}

kvl::idstring SingleState::choose_animation(const std::vector<WeightedAnimation>& animations) {
    float total = 0.0f;
    for (const WeightedAnimation& each : animations)
        total += each.weight;
    const uint32_t seed = kvl::next_random_state();
    const auto r = static_cast<float>(static_cast<double>(total) * seed / 4294967296.0);
    float sum = 0.0f;
    for (const WeightedAnimation& each : animations) {
        sum += each.weight;
        if (sum > r)
            return each.name;
    }
    return animations.empty() ? kvl::idstring() : animations.back().name;
}

std::vector<kvl::idstring> SingleState::names_of(const std::vector<WeightedAnimation>& animations) {
    std::vector<kvl::idstring> names;
    for (const WeightedAnimation& each : animations)
        names.push_back(each.name);
    return names;
}

int SingleState::collect_animations(int table, lua_State* L) const {
    table = State::collect_animations(table, L);
    append_names(L, table, names_of(_animations));
    return table;
}

int OffsetState::collect_animations(int table, lua_State* L) const {
    table = State::collect_animations(table, L);
    append_names(L, table, SingleState::names_of(_animations));
    return table;
}

void SingleState::enter(StateInstance& instance) {
    State::enter(instance);
    instance._custom = std::make_unique<SingleStateInstance>();
    auto& part = instance.custom<SingleStateInstance>();
    const kvl::idstring name = choose_animation(_animations);
    part._animation = required_animation(*instance._machine, name, "ssi._animation.exists()");
    part._full_blend_fired = 0;
    part._accessor.set_events(part._animation->trigger_events());
    instance._length = part._animation->length();
}

AnimationTriggerAccessor* SingleState::trigger_accessor(StateInstance& instance) const {
    return instance._custom ? &instance.custom<SingleStateInstance>()._accessor : nullptr;
}

void SingleState::started(StateInstance& instance, const State* previous, float start_time) {
    State::started(instance, previous, start_time);
    auto& part = instance.custom<SingleStateInstance>();
    const float time = instance._length * instance._phase;
    const float blend = previous == entry_marker() ? 0.0f : transitions().blend_from(previous);
    AnimationBlender& blender = instance._machine->blender();
    part._handle = blender.play(segments().front(), part._animation, blend, 1.0f, time);
    PlayingAnimation* playing = blender.find_animation(part._handle);
    if (playing && instance._speed != 1.0f)
        playing->_speed = instance._speed;
    if (playing && instance._muted)
        playing->mute(transitions().default_transition().blend_out);
}

void SingleState::update(StateInstance& instance, float time_step) {
    State::update(instance, time_step);
    PlayingAnimation* playing = single_state_detail::playing_of(instance);
    if (playing)
        playing->_speed = instance._speed;
    auto& part = instance.custom<SingleStateInstance>();
    // The state's full-blend keys go with the first update at full weight.
    if (!part._full_blend_fired && playing && playing->_weight_ramp._weight == 1.0f) {
        part._full_blend_fired = 1;
        keys().fire_full_blend(instance._machine->trigger(), true);
    }
}

void SingleState::wrapped(StateInstance& instance) {
    State::wrapped(instance);
    if (PlayingAnimation* playing = single_state_detail::playing_of(instance))
        playing->wrap();
}

void SingleState::mute(StateInstance& instance) {
    State::mute(instance);
    if (PlayingAnimation* playing = single_state_detail::playing_of(instance))
        playing->mute(transitions().default_transition().blend_out);
}

void SingleState::unmute(StateInstance& instance) {
    State::unmute(instance);
    if (PlayingAnimation* playing = single_state_detail::playing_of(instance))
        playing->unmute(transitions().default_blend());
}

bool SingleState::trigger_time(StateInstance& instance, kvl::idstring beat, float& time) const {
    if (!instance._custom)
        return false;
    return next_beat_time(instance.custom<SingleStateInstance>()._animation, instance, beat, _loop, time);
}

void SingleState::init_raw(StateMachineInstance* instance, kvl::idstring name, lua_State* L, int index) {
    State::init_raw(instance, name, L, index);
    _loop = false;
    std::string blend_set = "all";
    option_text(L, index, "blend_set", blend_set);
    std::string type;
    if (option_text(L, index, "type", type))
        _loop = type == "loop";
    if (instance != nullptr)
        instance->animation_set()->add_animation(name, kvl::idstring::from_string(blend_set));
    _animations.push_back({name, 1.0f});
}

} // namespace animation
