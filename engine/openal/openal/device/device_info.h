#pragma once
// DeviceInfo: joins the project's sound configuration, the player's settings
// file and what the installed OpenAL reports, and chooses the renderer, the
// number of voices and whether effects are used. Scripts see it as the
// global "SoundSettings"; the sound device asks it for its settings once.
#include "openal/device/device_settings.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/auto_created_singleton.h"

#include <vector>

namespace kvl {
class Node;
}

namespace openal {

class DeviceInfo : public kvl::AutoCreatedSingleton<DeviceInfo>, public kvl::ScriptReference<DeviceInfo> {
public:
    static constexpr uint32_t TYPE_ID = 0x8A74F6C5;
    static constexpr const char* TYPE_NAME = "DeviceInfo";
    // The settings file the player's choice is read from.
    static constexpr const char* SETTINGS_FILE = "/data/settings/sound_settings.xml";

    static void register_script_methods(kvl::script::ClassBinding<DeviceInfo>& binding);

    DeviceInfo() { register_instance(this); }

    // The whole set-up: the configuration entry, the devices, the hacks and
    // the settings file.
    void load_settings();
    // Refills the devices and the default device's name.
    void enumerate_devices();
    DeviceDescription probe_device(kvl::idstring name, int32_t kind);
    void apply_soundcard_hacks(const kvl::Node& hacks);

    // Look-ups with their fall-backs.
    DeviceDescription device_description(kvl::idstring name) const;
    RendererSetting renderer_setting(kvl::idstring name) const;
    QualitySetting quality_setting(kvl::idstring name) const;

    bool is_valid_renderer(kvl::idstring name) const;
    // Chooses renderer, quality and effects.
    void autodetect_settings();
    DeviceSettings current_settings() const;
    bool is_nil() const;

    // What the script methods read and "set_settings" writes.
    void set_settings(kvl::idstring renderer, bool effects, kvl::idstring quality);
    kvl::idstring renderer() const { return _renderer; }
    kvl::idstring quality() const { return _quality; }
    bool effects() const { return _effects; }
    kvl::idstring default_device() const { return _default_device; }
    const std::vector<RendererSetting>& renderer_settings() const { return _renderer_settings; }
    const std::vector<DeviceDescription>& devices() const { return _devices; }
    const std::vector<QualitySetting>& qualities() const { return _qualities; }

    // What the script methods answer for a renderer or a quality.
    bool renderer_enabled(kvl::idstring renderer) const;
    bool supports_quality(kvl::idstring renderer, kvl::idstring quality) const;
    bool supports_effects(kvl::idstring renderer) const;
    int32_t available_voices(kvl::idstring renderer) const;

private:
    // Reads the settings file; false when it cannot be parsed.
    bool read_settings_file(bool& autodetect);

    kvl::idstring _default_device;
    std::vector<RendererSetting> _renderer_settings;
    std::vector<DeviceDescription> _devices;
    std::vector<QualitySetting> _qualities;
    kvl::idstring _renderer;
    bool _effects = true;
    kvl::idstring _quality;
};

} // namespace openal
