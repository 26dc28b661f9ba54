#include "openal/device/sound_card_query.h"

#include "platform/system/sound_card.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace openal {

namespace {

std::string sound_card_text(const ALchar* text) { return text ? std::string(text) : std::string(); }

} // namespace

kvl::SystemInfo::SoundCard query_sound_card() {
    kvl::SystemInfo::SoundCard card;
    card.hardware_id = platform::sound_card_hardware_id();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return card;
    card.description = sound_card_text(alcGetString(device, ALC_DEVICE_SPECIFIER));
    // The library's texts need a current context; one of the caller's stays current.
    ALCcontext* previous = alcGetCurrentContext();
    if (ALCcontext* context = alcCreateContext(device, nullptr)) {
        if (alcMakeContextCurrent(context)) {
            card.provider = sound_card_text(alGetString(AL_VENDOR));
            card.driver_name = sound_card_text(alGetString(AL_RENDERER));
            card.driver_version = sound_card_text(alGetString(AL_VERSION));
        }
        alcMakeContextCurrent(previous);
        alcDestroyContext(context);
    }
    alcCloseDevice(device);
    return card;
}

} // namespace openal
