#include "animation/modifiers/offset_animation_modifier.h"

#include "animation/blending/animation_base.h"

namespace animation {

ModifierInstance* OffsetAnimationModifier::create_instance(StateMachineInstance* instance) {
    (void)instance;
    return new OffsetAnimationModifierInstance(this);
}

OffsetAnimationModifierInstance::~OffsetAnimationModifierInstance() { set_animation(nullptr); }

void OffsetAnimationModifierInstance::set_animation(AnimationBase* animation) {
    if (animation)
        animation->add_reference();
    if (_animation)
        _animation->remove_reference();
    _animation = animation;
    _references.clear();
}

void OffsetAnimationModifierInstance::update_blend(float step) {
    ModifierInstance::update_blend(step);
    _time += _speed * step;
}

void OffsetAnimationModifierInstance::prepare(std::vector<PoseEntry>& pose) {
    if (!_references.empty() || _animation == nullptr)
        return;
    _references.resize(pose.size());
    for (size_t j = 0; j < pose.size(); ++j) {
        const auto bone = static_cast<int32_t>(j);
        PoseEntry& reference = _references[j];
        // A bone that never moves adds nothing.
        reference.changed = _animation->has_track(bone) && !_animation->is_static(bone) ? 1 : 0;
        if (!reference.changed)
            continue;
        kvl::Vector3 position;
        kvl::GQuat rotation;
        _animation->position(position, bone, 0.0f);
        _animation->rotation(rotation, bone, 0.0f);
        reference.position = position * -1.0f;
        reference.rotation = rotation.invert();
    }
}

void OffsetAnimationModifierInstance::apply(std::vector<PoseEntry>& pose) {
    if (_references.empty() || _animation == nullptr)
        return;
    for (size_t j = 0; j < pose.size() && j < _references.size(); ++j) {
        const PoseEntry& reference = _references[j];
        PoseEntry& entry = pose[j];
        if (!entry.changed || !reference.changed)
            continue;
        const auto bone = static_cast<int32_t>(j);
        kvl::Vector3 position;
        kvl::GQuat rotation;
        _animation->position(position, bone, _time);
        _animation->rotation(rotation, bone, _time);
        entry.position = entry.position + reference.position + position;
        entry.rotation = entry.rotation * (reference.rotation * rotation);
    }
}

} // namespace animation
