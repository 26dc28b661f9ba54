// A time-blend state poses its animations at times its expressions give:
// they play at speed 0 and scripts move them through parameters. "play_raw"
// without a type makes one whose single animation follows the parameter "t".
#include "animation/blending/animation_blender.h"
#include "animation/blending/playing_animation.h"
#include "animation/definitions/animation.h"
#include "animation/definitions/animation_set.h"
#include "animation/statemachine/state_animations.h"
#include "animation/statemachine/state_instance.h"
#include "animation/statemachine/state_kinds.h"
#include "animation/statemachine/state_machine.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/utility/expressions/expression.h"

#include <algorithm>
#include <string>
#include <vector>

namespace time_blend_detail {

constexpr float held_length = 31536000.0f;

} // namespace time_blend_detail

namespace animation {

class TimeBlendStateInstance : public CustomStateInstance {
public:
    TimeBlendStateInstance() = default;
    ~TimeBlendStateInstance() override {
        for (Animation* each : _animations)
            each->remove_reference();
    }

    std::vector<Animation*> _animations;
    std::vector<int32_t> _handles;
};

void TimeBlendState::init_raw(StateMachineInstance* instance, kvl::idstring name, lua_State* L, int index) {
    State::init_raw(instance, name, L, index);
    _length = time_blend_detail::held_length;
    kvl::Expression& environment = machine()->environment();
    int t = environment.has_variable("t");
    if (t < 0)
        t = environment.add_variable("t", kvl::Vector3(0.0f, 0.0f, 0.0f));
    // Every play starts at the first frame; scripts move "t".
    add_param({t, 0.0f});
    std::string blend_set = "all";
    option_text(L, index, "blend_set", blend_set);
    if (instance != nullptr)
        instance->animation_set()->add_animation(name, kvl::idstring::from_string(blend_set));
    _animation_names.push_back(name);
    _weights.push_back(kvl::ExpressionProgram());
    environment.compile("1", std::string(), -1, _weights.back());
    _times.push_back(kvl::ExpressionProgram());
    environment.compile("t", std::string(), -1, _times.back());
}

int TimeBlendState::collect_animations(int table, lua_State* L) const {
    table = State::collect_animations(table, L);
    append_names(L, table, _animation_names);
    return table;
}

void TimeBlendState::enter(StateInstance& instance) {
    State::enter(instance);
    instance._custom = std::make_unique<TimeBlendStateInstance>();
    auto& part = instance.custom<TimeBlendStateInstance>();
    for (kvl::idstring name : _animation_names)
        part._animations.push_back(required_animation(*instance._machine, name, "a.exists()"));
    instance._length = _length;
}

void TimeBlendState::started(StateInstance& instance, const State* previous, float start_time) {
    State::started(instance, previous, start_time);
    auto& part = instance.custom<TimeBlendStateInstance>();
    part._handles.assign(part._animations.size(), 0);
    const float blend = previous == entry_marker() ? 0.0f : transitions().blend_from(previous);
    AnimationBlender& blender = instance._machine->blender();
    for (size_t i = 0; i < part._animations.size(); ++i) {
        part._handles[i] = blender.play(segments().front(), part._animations[i], blend, 1.0f,
                                        instance._length * instance._phase);
        if (PlayingAnimation* playing = blender.find_animation(part._handles[i])) {
            // Frozen: only the time expressions move it.
            playing->_speed = 0.0f;
            if (instance._muted)
                playing->mute(transitions().default_transition().blend_out);
        }
    }
    apply(instance);
}

void TimeBlendState::update(StateInstance& instance, float time_step) {
    State::update(instance, time_step);
    apply(instance);
}

void TimeBlendState::apply(StateInstance& instance) const {
    apply_parameters(instance, machine()->environment());
    auto& part = instance.custom<TimeBlendStateInstance>();
    AnimationBlender& blender = instance._machine->blender();
    for (size_t i = 0; i < part._animations.size(); ++i) {
        PlayingAnimation* playing = blender.find_animation(part._handles[i]);
        const float weight = evaluate(_weights[i]);
        if (playing)
            playing->_scale = std::max(weight, 0.0f);
        // Times are fractions of each animation.
        const float time = evaluate(_times[i]);
        if (playing)
            playing->_time = time * part._animations[i]->length();
    }
}

void TimeBlendState::mute(StateInstance& instance) {
    State::mute(instance);
    if (!instance._custom)
        return;
    for (int32_t handle : instance.custom<TimeBlendStateInstance>()._handles)
        if (PlayingAnimation* playing = instance._machine->blender().find_animation(handle))
            playing->mute(transitions().default_transition().blend_out);
}

void TimeBlendState::unmute(StateInstance& instance) {
    State::unmute(instance);
    if (!instance._custom)
        return;
    for (int32_t handle : instance.custom<TimeBlendStateInstance>()._handles)
        if (PlayingAnimation* playing = instance._machine->blender().find_animation(handle))
            playing->unmute(transitions().default_blend());
}

} // namespace animation
