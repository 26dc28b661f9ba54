#pragma once
// One ramp of the sound world: a category's parameter, or a sound object's
// control on behalf of its instances, moving from start to end over time
// seconds of the world's ramp clock.
#include "korvelx/collections/idstring.h"
#include "korvelx/media/sound_instance.h"
#include "korvelx/utility/threads/weak_pointer.h"

namespace kvl {
class Sound;
} // namespace kvl

namespace openal {

struct Category;

struct CategoryRamp {
    // The sound object whose control moves; null for a category ramp.
    kvl::Sound* target = nullptr;
    Category* category = nullptr;
    kvl::idstring parameter;
    float start_value = 0.0f;
    float end_value = 0.0f;
    float time = 0.0f;
    // The instance the control is for; none for every instance of the target.
    kvl::WeakPointer<kvl::SoundInstance> owner;
    bool has_owner = false;
    float start_time = 0.0f;
};

} // namespace openal
