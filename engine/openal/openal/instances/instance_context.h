#pragma once
// What every instance is made with: the world, the emitter, the definitions
// it plays, its voice and its copy of the play options.
#include "openal/objects/play_options.h"

#include "korvelx/media/sound.h"
#include "korvelx/utility/threads/weak_pointer.h"

namespace openal {

class SoundDefinition;
class SoundObject;
class Source;
class World;

struct InstanceContext {
    World* world = nullptr;
    // Tells whether the sound object still lives.
    kvl::WeakPointer<kvl::Sound> sound_handle;
    SoundObject* sound = nullptr;
    SoundDefinition* requested = nullptr;
    SoundDefinition* definition = nullptr;
    // Owns the chosen variation: its source settings, echo, loop and random offset apply.
    SoundDefinition* owner = nullptr;
    Source* source = nullptr;
    float created_at = 0.0f;
    PlayOptions options;
};

} // namespace openal
