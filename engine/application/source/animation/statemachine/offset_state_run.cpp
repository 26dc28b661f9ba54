// An offset state plays its animation, drawn from its weighted list at every
// enter, not in a blender layer but through an offset-animation modifier
// instance that adds the animation's motion on top of the blended pose.
#include "animation/statemachine/offset_state_instance.h"

#include "animation/blending/animation_blender.h"
#include "animation/definitions/animation.h"
#include "animation/definitions/animation_manager.h"
#include "animation/modifiers/offset_animation_modifier.h"
#include "animation/statemachine/state_animations.h"
#include "animation/statemachine/state_kinds.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace offset_state_detail {

// The record's offset instance while the blender still lists it. A modifier
// request of the same definition may have blended it out and the blender
// deleted it; the record then forgets it.
animation::OffsetAnimationModifierInstance* live_offset(animation::StateInstance& instance) {
    if (!instance._custom)
        return nullptr;
    auto& part = instance.custom<animation::OffsetStateInstance>();
    if (part._instance == nullptr)
        return nullptr;
    const auto& listed = instance._machine->blender().modifiers();
    if (std::find(listed.begin(), listed.end(), part._instance) == listed.end())
        part._instance = nullptr;
    return part._instance;
}

// A new instance runs at the state's speed, also after an unmute; later
// speed changes of the state stay with the state.
void start_offset(animation::StateInstance& instance) {
    auto& part = instance.custom<animation::OffsetStateInstance>();
    if (live_offset(instance) != nullptr || part._modifier == nullptr)
        return;
    auto* offset =
        static_cast<animation::OffsetAnimationModifierInstance*>(part._modifier->create_instance(instance._machine));
    offset->set_animation(part._animation);
    offset->_speed = instance._speed;
    part._instance = offset;
    instance._machine->blender().add_modifier(offset, animation::USE_DEFAULT_TIME, true);
}

void stop_offset(animation::StateInstance& instance) {
    if (animation::OffsetAnimationModifierInstance* offset = live_offset(instance)) {
        offset->blend_out(animation::USE_DEFAULT_TIME);
        instance.custom<animation::OffsetStateInstance>()._instance = nullptr;
    }
}

} // namespace offset_state_detail

namespace animation {

OffsetStateInstance::~OffsetStateInstance() {
    if (_animation)
        _animation->remove_reference();
}

void OffsetState::enter(StateInstance& instance) {
    State::enter(instance);
    const kvl::idstring name = SingleState::choose_animation(_animations);
    instance._custom = std::make_unique<OffsetStateInstance>();
    auto& part = instance.custom<OffsetStateInstance>();
    part._animation = required_animation(*instance._machine, name, "custom(si)._animation.exists()", "not found!");
    instance._length = part._animation->length();
    part._modifier = AnimationManager::instance()->modifier(instance._machine->animatables(), _offset_modifier);
    // Only the offset kind can carry the animation on top of the pose.
    if (dynamic_cast<OffsetAnimationModifier*>(part._modifier) == nullptr) {
        part._modifier = nullptr;
        throw kvl::ErrorWithCStack("No such modifier " + _offset_modifier.to_string());
    }
}

void OffsetState::started(StateInstance& instance, const State* previous, float start_time) {
    State::started(instance, previous, start_time);
    if (!instance._muted)
        offset_state_detail::start_offset(instance);
}

void OffsetState::exit(StateInstance& instance, State* next) {
    State::exit(instance, next);
    offset_state_detail::stop_offset(instance);
}

void OffsetState::mute(StateInstance& instance) {
    State::mute(instance);
    offset_state_detail::stop_offset(instance);
}

void OffsetState::unmute(StateInstance& instance) {
    State::unmute(instance);
    if (instance._custom)
        offset_state_detail::start_offset(instance);
}

void OffsetState::wrapped(StateInstance& instance) {
    State::wrapped(instance);
    // A looping offset plays its animation again from the start each cycle.
    if (OffsetAnimationModifierInstance* offset = offset_state_detail::live_offset(instance))
        offset->_time = 0.0f;
}

} // namespace animation
