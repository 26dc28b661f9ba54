#pragma once
// The offset-animation modifier adds an animation's motion since its first
// frame on top of the blended pose, unweighted. Offset states make its
// instances, give them their animation and speed and hand them to the
// blender, which deletes them when it drops them.
#include "animation/modifiers/modifier.h"

#include <vector>

namespace animation {

class AnimationBase;

class OffsetAnimationModifier : public Modifier {
public:
    using Modifier::Modifier;
    ModifierInstance* create_instance(StateMachineInstance* instance) override;
};

class OffsetAnimationModifierInstance : public ModifierInstance {
public:
    explicit OffsetAnimationModifierInstance(OffsetAnimationModifier* definition)
        : ModifierInstance(definition), _definition(definition) {}
    ~OffsetAnimationModifierInstance() override;

    // Takes a reference on the animation (which may be null) and lets the
    // next prepare build the references again; the time goes on.
    void set_animation(AnimationBase* animation);

    void update_blend(float step) override;
    void prepare(std::vector<PoseEntry>& pose) override;
    void apply(std::vector<PoseEntry>& pose) override;
    void on_removed() override { delete this; }

    OffsetAnimationModifier* _definition;
    AnimationBase* _animation = nullptr;
    float _speed = 1.0f;
    float _time = 0.0f;
    // Per bone: the negated position and inverse rotation at time 0; changed
    // says whether the bone is offset at all.
    std::vector<PoseEntry> _references;
};

} // namespace animation
