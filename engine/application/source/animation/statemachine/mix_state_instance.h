#pragma once
// A mix state's part of its run-time record: per animation its play handle,
// speed factor and last weight, and which entry is the strongest.
#include "animation/statemachine/state_instance.h"
#include "animation/triggers/trigger_accessors.h"

#include <cstdint>
#include <vector>

namespace animation {

class Animation;

struct MixEntry {
    Animation* animation = nullptr;
    int32_t handle = -1;
    float speed_factor = 1.0f;
    float weight = 0.0f;
};

class MixStateInstance : public CustomStateInstance {
public:
    MixStateInstance() = default;
    // Releases the entries' animations; the blender keeps its own references.
    ~MixStateInstance() override;

    std::vector<MixEntry> _entries;
    int32_t _strongest_handle = -1;
    uint8_t _full_blend_fired = 0;
    // The entry whose triggers answer for the state.
    int32_t _strongest_index = 0;
    float _blend_time = 0.0f;
    int32_t _main_index = -1;
    // The started entries' animation triggers; the strongest entry answers.
    SelectTriggerAccessor _accessor;
};

} // namespace animation
