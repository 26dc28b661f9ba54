#include "korvelx/media/sound.h"

#include "korvelx/media/nil_sound_instance.h"

namespace kvl {

// Made on first use, so that their class registration happens on the thread
// that first asks (the main thread).
SoundInstance* Sound::all_instances() {
    static NilSoundInstance marker;
    return &marker;
}

SoundInstance* Sound::new_instances() {
    static NilSoundInstance marker;
    return &marker;
}

} // namespace kvl
