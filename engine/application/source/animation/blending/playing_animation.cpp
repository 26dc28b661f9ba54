#include "animation/blending/playing_animation.h"

#include "animation/blending/animation_base.h"
#include "animation/definitions/animatable_set.h"
#include "animation/triggers/trigger_accessors.h"
#include "animation/triggers/trigger_list.h"
#include "application/application.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <cmath>

namespace animation {

int32_t current_frame_number() {
    if (const Application* application = Application::instance())
        return application->frame_count();
    if (const kvl::TimerManager* timers = kvl::Singleton<kvl::TimerManager>::instance())
        return timers->frame_count();
    return 0;
}

PlayingAnimation::PlayingAnimation(int32_t handle, AnimationBase* animation, float fade_time, float target_weight,
                                   Trigger* trigger_target, float start_time)
    : _frame(current_frame_number()), _animation(animation), _animatable_set(animation->animatable_set()),
      _trigger_target(trigger_target), _time(start_time), _previous_time(start_time), _handle(handle) {
    _animation->add_reference();
    _weight_ramp._fade_time = fade_time;
    _weight_ramp._target_weight = target_weight;
    if (fade_time == 0.0f)
        _weight_ramp._weight = _weight_ramp._fade_start_weight = target_weight;
    // Started mid-way, the keys before the start are behind it: the first
    // window opens at the start phase.
    const float length = _animation->length();
    if (length != 0.0f && std::isfinite(length) && std::isfinite(start_time / length))
        _last_phase = start_time / length;
    if (triggers_on())
        _animation->keys().fire_enter(_trigger_target, _strongest != 0);
}

PlayingAnimation::~PlayingAnimation() {
    if (_animation)
        _animation->remove_reference();
}

bool PlayingAnimation::triggers_on() const {
    return _animation && _animation->has_keys() && _trigger_target && _muted == 0;
}

void PlayingAnimation::update(float step) {
    _weight_ramp.update(step);
    _mute_ramp.update(step);
    if (_frame == current_frame_number())
        return;
    _previous_time = _time;
    _time += _speed * step;
    if (!triggers_on())
        return;
    // A length of 0 (or a broken one) gives no phase: no window fires and
    // the phase reached so far stays.
    const float length = _animation->length();
    const float phase = _time / length;
    if (length == 0.0f || !std::isfinite(length) || !std::isfinite(phase))
        return;
    const SingleTriggerAccessor events(_animation->trigger_events());
    _animation->keys().fire_window(_last_phase, phase, length, _trigger_target, _strongest != 0, &events);
    _last_phase = phase;
}

void PlayingAnimation::wrap() {
    // The state wraps before this animation's window is examined: the rest
    // of the cycle ending here fires now, before the loop keys.
    // A key right at the end fires with its cycle.
    const float cycle_end = std::nextafter(1.0f, 2.0f);
    if (triggers_on() && _last_phase < cycle_end) {
        const float length = _animation->length();
        if (length != 0.0f && std::isfinite(length)) {
            const SingleTriggerAccessor events(_animation->trigger_events());
            _animation->keys().fire_window(_last_phase, cycle_end, length, _trigger_target, _strongest != 0, &events);
        }
    }
    _reference = _animation->loop_displacement() * _reference;
    _time -= _animation->length();
    _previous_time = 0.0f;
    _last_phase = 0.0f;
    if (triggers_on())
        _animation->keys().fire_loop(_trigger_target, _strongest != 0);
}

void PlayingAnimation::release() {
    if (!_animation)
        return;
    if (triggers_on())
        _animation->keys().fire_exit(_trigger_target, _strongest != 0);
    AnimationBase* animation = _animation;
    _animation = nullptr;
    animation->remove_reference();
}

void PlayingAnimation::rebase(const kvl::Matrix4& root) {
    const int32_t alignment = _animatable_set ? _animatable_set->alignment() : -1;
    if (alignment < 0 || !_animation->has_track(alignment))
        return;
    _reference = kvl::Matrix4::identity();
    kvl::Vector3 position;
    kvl::GQuat rotation;
    _animation->position(position, alignment, _time);
    _animation->rotation(rotation, alignment, _time);
    kvl::Matrix4 inverse = kvl::Matrix4::from_rotation_position(rotation, position);
    inverse.invert();
    _reference = inverse * root;
}

void PlayingAnimation::mute(float blend_time) {
    _muted = 1;
    _mute_ramp.fade_to(0.0f, blend_time);
}

void PlayingAnimation::unmute(float blend_time) {
    _muted = 0;
    _mute_ramp.fade_to(1.0f, blend_time);
}

kvl::Vector3 PlayingAnimation::position(int32_t index) const {
    kvl::Vector3 out;
    _animation->position(out, index, _time);
    if (_animatable_set && _animatable_set->root(index))
        out = _reference.transform_point(out);
    return out;
}

kvl::GQuat PlayingAnimation::rotation(int32_t index) const {
    kvl::GQuat out;
    _animation->rotation(out, index, _time);
    if (_animatable_set && _animatable_set->root(index))
        out = kvl::GQuat::from_matrix(_reference) * out;
    return out;
}

kvl::Vector3 PlayingAnimation::displacement(int32_t index) const {
    kvl::Vector3 now, before;
    _animation->position(now, index, _time);
    _animation->position(before, index, _previous_time);
    kvl::Vector3 out = now - before;
    if (_animatable_set && _animatable_set->root(index))
        out = _reference.transform_vector(out);
    return out;
}

} // namespace animation
