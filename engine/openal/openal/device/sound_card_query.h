#pragma once
// The default playback device as the system information reports it.
#include "korvelx/system_info.h"

namespace openal {

// Description = the default device's name; hardware id = the first sound
// card's PCI identity; provider, driver name and driver version = the
// library's vendor, renderer and version texts on that device. A text that
// cannot be read stays empty; no device leaves all but the hardware id empty.
kvl::SystemInfo::SoundCard query_sound_card();

} // namespace openal
