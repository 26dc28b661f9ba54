#include "animation/blending/animator.h"

#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation.h"
#include "animation/definitions/animation_set.h"

#include "korvelx/utility/log.h"

namespace animation {

Animator::Animator(AnimationSet* animation_set)
    : _animation_set(animation_set), _blender(animation_set->animatable_set()) {}

void Animator::stop_layer(int32_t layer, float blend_time) { _blender.stop_layer(layer, blend_time); }

void Animator::play(kvl::idstring name, int32_t layer, float blend_time) {
    Animation* animation = _animation_set->animation(name);
    if (!animation) {
        kvl::log_err << "[AnimationSet] No animation named " << name << " in " << _animation_set->name() << std::endl;
        return;
    }
    _blender.play(layer, animation, blend_time, 1.0f, 0.0f);
    // The blender holds its own reference.
    animation->remove_reference();
}

} // namespace animation
