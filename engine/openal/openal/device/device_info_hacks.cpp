// Fixes for particular sound cards: the configuration's hacks matched against
// the system's default sound card, applied to the enumerated devices.
#include "openal/device/device_info.h"

#include "korvelx/config/node.h"
#include "korvelx/system_info.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <string>

namespace openal {

namespace {

// A match attribute that is absent or empty holds for every card.
bool hack_attribute_holds(const kvl::Node& hack, const char* attribute, bool contained, const std::string& text) {
    const kvl::idstring key(attribute);
    if (!hack.has_parameter(key)) return true;
    const std::string& wanted = hack.parameter(key);
    if (wanted.empty()) return true;
    return contained ? text.find(wanted) != std::string::npos : text == wanted;
}

bool hack_matches(const kvl::Node& hack, const kvl::SystemInfo::SoundCard& card) {
    return hack_attribute_holds(hack, "name", false, card.description) &&
           hack_attribute_holds(hack, "match_name", true, card.description) &&
           hack_attribute_holds(hack, "id", false, card.hardware_id) &&
           hack_attribute_holds(hack, "driver", false, card.driver_name) &&
           hack_attribute_holds(hack, "driver_version", false, card.driver_version);
}

// An empty target selects every device; "custom" the devices of the other
// kind; any target also the devices whose name holds it.
bool hack_selects(const std::string& target, const DeviceDescription& device) {
    if (target.empty()) return true;
    if (target == "custom" && device.kind == DeviceDescription::OTHER) return true;
    return device.name.to_string().find(target) != std::string::npos;
}

} // namespace

void DeviceInfo::apply_soundcard_hacks(const kvl::Node& hacks) {
    const kvl::SystemInfo::SoundCard card = kvl::SystemInfo::sound_card();
    kvl::log_inf << "[SoundHack] Looking for sound card hacks for " << card.description << std::endl;
    for (const kvl::Node& hack : hacks.children()) {
        if (!hack_matches(hack, card)) continue;
        const std::string target = hack.parameter(kvl::idstring("match_device"));
        const auto selected = [&target](const DeviceDescription& device) { return hack_selects(target, device); };

        bool flag = false;
        if (hack.get_parameter(kvl::idstring("disable_device"), flag) && flag) {
            std::erase_if(_devices, [&](const DeviceDescription& device) {
                if (!selected(device)) return false;
                kvl::log_inf << "[SoundHack] Disabling device: " << device.name << std::endl;
                return true;
            });
        }
        flag = false;
        if (hack.get_parameter(kvl::idstring("disable_effects"), flag) && flag) {
            for (DeviceDescription& device : _devices) {
                if (!selected(device)) continue;
                kvl::log_inf << "[SoundHack] Disabling device effects: " << device.name << std::endl;
                device.effects = false;
            }
        }
        int32_t voices = 0;
        if (hack.get_parameter(kvl::idstring("clamp_voices"), voices)) {
            for (DeviceDescription& device : _devices) {
                if (!selected(device)) continue;
                kvl::log_inf << "[SoundHack] Clamping voices: " << device.name << " to " << voices << std::endl;
                device.max_voices = std::min(device.max_voices, voices);
            }
        }
        flag = false;
        if (hack.get_parameter(kvl::idstring("stereo_gain_workaround"), flag) && flag) {
            for (DeviceDescription& device : _devices) {
                if (!selected(device)) continue;
                kvl::log_inf << "[SoundHack] Stereo gain workaround: " << device.name << std::endl;
                device.stereo_gain_workaround = true;
            }
        }
        float adjust = 0.0f;
        if (hack.get_parameter(kvl::idstring("adjust_mono_2d_sounds"), adjust)) {
            for (DeviceDescription& device : _devices) {
                if (!selected(device)) continue;
                kvl::log_inf << "[SoundHack] Adjust mono 2d sounds: " << device.name << " to " << adjust << std::endl;
                device.mono_2d_adjust = adjust;
            }
        }
    }
}

} // namespace openal
