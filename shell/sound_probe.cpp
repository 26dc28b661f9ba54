#include "shell/sound_probe.h"

#include <AL/alc.h>

namespace shell {

bool sound_device_available() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return false;
    alcCloseDevice(device);
    return true;
}

} // namespace shell
