#pragma once
// A single state's part of its run-time record: the animation it chose and
// its play handle on the blender.
#include "animation/statemachine/state_instance.h"
#include "animation/triggers/trigger_accessors.h"

#include <cstdint>

namespace animation {

class Animation;

class SingleStateInstance : public CustomStateInstance {
public:
    SingleStateInstance() = default;
    // Releases the animation; the blender keeps its own reference.
    ~SingleStateInstance() override;

    Animation* _animation = nullptr;
    int32_t _handle = 0;
    uint8_t _full_blend_fired = 0;
    // Finds the named triggers of the chosen animation for timed keys.
    SingleTriggerAccessor _accessor;
};

} // namespace animation
