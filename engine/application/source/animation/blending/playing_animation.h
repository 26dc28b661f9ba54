#pragma once
// One animation playing on a blender layer: its own time and speed, a fading
// weight and a mute weight, the reference frame that places its root bones in
// the world, and the hooks that fire its trigger keys. The states that play
// it read and write its fields directly.
#include "animation/blending/weight_ramp.h"

#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

namespace animation {

class AnimatableSet;
class AnimationBase;
class Trigger;

// The number of the frame being run: the application's, or, without one, the
// timer manager's.
int32_t current_frame_number();

class PlayingAnimation {
public:
    // Holds a counted reference to the animation; fires its enter triggers.
    PlayingAnimation(int32_t handle, AnimationBase* animation, float fade_time, float target_weight,
                     Trigger* trigger_target, float start_time);
    PlayingAnimation(const PlayingAnimation&) = delete;
    PlayingAnimation& operator=(const PlayingAnimation&) = delete;
    // The reference goes with release(); one still held is dropped here
    // without firing anything.
    ~PlayingAnimation();

    // Fades, then advances the time, except in the frame it started in.
    void update(float step);
    // The next cycle of a looping animation: the root goes on from where the
    // cycle ended.
    void wrap();
    // Fires the exit triggers and lets go of the animation.
    void release();
    // Puts the alignment bone, at the current time, on the root.
    void rebase(const kvl::Matrix4& root);
    void mute(float blend_time);
    void unmute(float blend_time);

    kvl::Vector3 position(int32_t index) const;
    kvl::GQuat rotation(int32_t index) const;
    kvl::Vector3 displacement(int32_t index) const;

    AnimationBase* animation() const { return _animation; }
    bool triggers_on() const;

    WeightRamp _weight_ramp;
    int32_t _frame;
    AnimationBase* _animation;
    const AnimatableSet* _animatable_set;
    Trigger* _trigger_target;
    float _last_phase = 0.0f;
    uint8_t _strongest = 1;
    float _time;
    float _previous_time;
    float _speed = 1.0f;
    float _scale = 1.0f;
    kvl::Matrix4 _reference = kvl::Matrix4::identity();
    int32_t _handle;
    uint8_t _muted = 0;
    WeightRamp _mute_ramp{1, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
};

} // namespace animation
