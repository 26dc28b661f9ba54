#pragma once
// An offset state's part of its run-time record: the animation it chose,
// the offset modifier it plays through and, while the state feeds the
// blender, the offset instance the blender holds.
#include "animation/statemachine/state_instance.h"

namespace animation {

class Animation;
class Modifier;
class OffsetAnimationModifierInstance;

class OffsetStateInstance : public CustomStateInstance {
public:
    OffsetStateInstance() = default;
    // Releases the animation; the blender owns the offset instance.
    ~OffsetStateInstance() override;

    Animation* _animation = nullptr;
    Modifier* _modifier = nullptr;
    OffsetAnimationModifierInstance* _instance = nullptr;
};

} // namespace animation
