#pragma once
// What a play asks of the instance it starts, read from the script's
// key/value pairs and tables.
#include "korvelx/media/sound_instance.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <map>
#include <string>

namespace openal {

struct PlayOptions {
    float offset = 0.0f;
    bool running_offset = false;
    float gain = 1.0f;
    float pitch = 1.0f;
    std::map<std::string, std::string> parameters;
    kvl::WeakPointer<kvl::SoundInstance> crossfade_with;
    float crossfade_time = 0.2f;
    bool steal_by_distance = false;
};

} // namespace openal
