#pragma once
// The first sound card's PCI identity, as the kernel lists it.
#include <string>

namespace platform {

// Where the kernel describes the first sound card's device.
inline constexpr const char* first_sound_card_device = "/sys/class/sound/card0/device";

// "vendor:device" in lower-case hexadecimal without "0x" (such as "8086:a170")
// from the folder's "vendor" and "device" files; empty when either is
// missing or holds no hexadecimal number.
std::string sound_card_hardware_id(const std::string& device_folder = first_sound_card_device);

} // namespace platform
