#pragma once
// The master volume of the speakers as a level from 0 to 65535: the ALSA
// mixer element "Master" of the default card, scaled over its playback range.
// Without a card or element the level is a value kept in the process.
#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t kMaxVolumeLevel = 65535;

// The master level (the first channel's when the channels differ).
uint32_t system_volume_level();
// Sets every channel of the master element; levels above the maximum are the maximum.
void set_system_volume_level(uint32_t level);
// The mixer element is there: levels reach the sound card.
bool system_volume_has_mixer();

// The scaling between a mixer's playback range [min, max] and levels.
uint32_t level_from_mixer_value(long value, long min, long max);
long mixer_value_from_level(uint32_t level, long min, long max);

// Which mixer device to open, "default" unless changed. Tests name a device
// that does not exist to work on the process's own value.
void set_system_volume_device(const std::string& device);

} // namespace platform
