#include "openal/device/device_info.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"

#include <algorithm>
#include <exception>

namespace openal {

namespace {

const kvl::idstring nil_renderer("nil");
const kvl::idstring custom_renderer("custom");
const kvl::idstring generic_hardware("Generic Hardware");
const kvl::idstring generic_software("Generic Software");

// The project's sound configuration entry, or the invalid entry.
const kvl::DatabaseEntry& sound_config_entry() {
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    if (!database) return kvl::DatabaseEntry::invalid();
    return database->lookup(kvl::idstring("sound_config"), kvl::idstring("sound_config"));
}

// A renderer setting or quality level from a child of the list: any tag.
template <class Setting>
Setting read_voice_setting(const kvl::Node& node) {
    Setting setting;
    node.get_parameter(kvl::idstring("name"), setting.name);
    node.get_parameter(kvl::idstring("min_voices"), setting.min_voices);
    node.get_parameter(kvl::idstring("max_voices"), setting.max_voices);
    return setting;
}

template <class Setting>
std::vector<Setting> read_voice_settings(const kvl::Node& list) {
    std::vector<Setting> settings;
    for (const kvl::Node& child : list.children())
        settings.push_back(read_voice_setting<Setting>(child));
    return settings;
}

} // namespace

void DeviceInfo::load_settings() {
    const kvl::DatabaseEntry& entry = sound_config_entry();
    if (!entry.valid()) {
        kvl::log_err << "[DeviceInfo] No sound configuration found in database. Using nil device." << std::endl;
        _renderer = nil_renderer;
        return;
    }
    kvl::Node config;
    kvl::MainDatabase::instance()->read_entry_node(entry, config);
    for (const kvl::Node& child : config.children())
        if (child.name() == kvl::idstring("devices"))
            _renderer_settings = read_voice_settings<RendererSetting>(child);
    if (!_renderer_settings.empty() && _renderer_settings.front().name == nil_renderer) {
        _renderer = nil_renderer;
        return;
    }
    enumerate_devices();
    for (const kvl::Node& child : config.children())
        if (child.name() == kvl::idstring("soundcard_hacks"))
            apply_soundcard_hacks(child);

    bool autodetect = true;
    if (!read_settings_file(autodetect)) {
        kvl::log_err << "[OpenAL] Could not parse settings xml " << SETTINGS_FILE << std::endl;
        autodetect_settings();
        return;
    }
    if (autodetect || !is_valid_renderer(_renderer))
        autodetect_settings();
}

bool DeviceInfo::read_settings_file(bool& autodetect) {
    kvl::XMLDocument document;
    // A file cut short raises rather than failing the parse: it cannot be parsed either.
    try {
        if (!document.parse_from_file(SETTINGS_FILE, 0)) return false;
    } catch (const std::exception&) {
        return false;
    }
    kvl::Node root;
    root.from_xml_node(document);
    // Without a "settings" child the choice is made here.
    autodetect = true;
    for (const kvl::Node& child : root.children()) {
        if (child.name() == kvl::idstring("quality_settings")) {
            _qualities = read_voice_settings<QualitySetting>(child);
        } else if (child.name() == kvl::idstring("settings")) {
            autodetect = false;
            child.get_parameter(kvl::idstring("autodetect"), autodetect);
            child.get_parameter(kvl::idstring("effects"), _effects);
            child.get_parameter(kvl::idstring("renderer"), _renderer);
            child.get_parameter(kvl::idstring("quality"), _quality);
        }
    }
    return true;
}

DeviceDescription DeviceInfo::device_description(kvl::idstring name) const {
    if (name == nil_renderer) {
        DeviceDescription nil;
        nil.name = nil_renderer;
        nil.usable = true;
        return nil;
    }
    if (name == custom_renderer) {
        for (const DeviceDescription& device : _devices)
            if (device.kind == DeviceDescription::OTHER) return device;
    }
    for (const DeviceDescription& device : _devices)
        if (device.name == name) return device;
    kvl::log_err << "[OpenAL] Device data not found for " << name << std::endl;
    for (const DeviceDescription& device : _devices)
        if (device.name == _default_device) return device;
    DeviceDescription none;
    none.max_voices = 32;
    return none;
}

RendererSetting DeviceInfo::renderer_setting(kvl::idstring name) const {
    for (const RendererSetting& setting : _renderer_settings)
        if (setting.name == name) return setting;
    for (const RendererSetting& setting : _renderer_settings)
        if (setting.name == custom_renderer) return setting;
    kvl::log_err << "[OpenAL] Device setting not found for " << name << std::endl;
    return RendererSetting{kvl::idstring(), 0, 32};
}

QualitySetting DeviceInfo::quality_setting(kvl::idstring name) const {
    for (const QualitySetting& quality : _qualities)
        if (quality.name == name) return quality;
    return QualitySetting{kvl::idstring(), 0, 32};
}

bool DeviceInfo::is_valid_renderer(kvl::idstring name) const {
    if (name == nil_renderer) return true;
    const auto has = [this](auto predicate) { return std::any_of(_devices.begin(), _devices.end(), predicate); };
    if (name == custom_renderer &&
        has([](const DeviceDescription& device) { return device.kind == DeviceDescription::OTHER; }))
        return true;
    return has([name](const DeviceDescription& device) { return device.name == name; });
}

void DeviceInfo::autodetect_settings() {
    _renderer = kvl::idstring();
    {
        const DeviceDescription device = device_description(_default_device);
        const RendererSetting setting = renderer_setting(_default_device);
        if (device.usable && is_valid_renderer(_default_device) && device.max_voices >= setting.min_voices)
            _renderer = _default_device;
    }
    if (_renderer.empty()) {
        const DeviceDescription device = device_description(generic_hardware);
        const RendererSetting setting = renderer_setting(generic_hardware);
        if (is_valid_renderer(generic_hardware) && device.max_voices >= setting.min_voices)
            _renderer = generic_hardware;
    }
    if (_renderer.empty()) _renderer = generic_software;
    if (!is_valid_renderer(_renderer)) {
        _renderer = nil_renderer;
        _quality = kvl::idstring();
    }
    const DeviceDescription device = device_description(_renderer);
    const int32_t voices = std::min(device.max_voices, renderer_setting(_renderer).max_voices);
    for (const QualitySetting& quality : _qualities)
        if (quality.min_voices <= voices) _quality = quality.name;
    _effects = device.effects;
}

DeviceSettings DeviceInfo::current_settings() const {
    const DeviceDescription device = device_description(_renderer);
    const RendererSetting setting = renderer_setting(_renderer);
    const int32_t wanted = _quality.empty() ? device.max_voices : quality_setting(_quality).max_voices;
    DeviceSettings settings;
    settings.renderer = _renderer;
    settings.voices = std::min(wanted, setting.max_voices);
    settings.effects = _effects && device.effects;
    settings.mono_ima4_format = device.mono_ima4_format;
    settings.stereo_ima4_format = device.stereo_ima4_format;
    settings.stereo_gain_workaround = device.stereo_gain_workaround;
    settings.mono_2d_adjust = device.mono_2d_adjust;
    return settings;
}

bool DeviceInfo::is_nil() const { return _renderer == nil_renderer; }

void DeviceInfo::set_settings(kvl::idstring renderer, bool effects, kvl::idstring quality) {
    _renderer = renderer;
    _effects = effects;
    _quality = quality;
}

bool DeviceInfo::renderer_enabled(kvl::idstring renderer) const {
    const DeviceDescription device = device_description(renderer);
    return device.usable && device.max_voices >= renderer_setting(renderer).min_voices;
}

bool DeviceInfo::supports_quality(kvl::idstring renderer, kvl::idstring quality) const {
    const DeviceDescription device = device_description(renderer);
    const int32_t needed = quality_setting(quality).min_voices;
    return device.usable && renderer_setting(renderer).max_voices >= needed && device.max_voices >= needed;
}

bool DeviceInfo::supports_effects(kvl::idstring renderer) const {
    const DeviceDescription device = device_description(renderer);
    return device.usable && device.effects;
}

int32_t DeviceInfo::available_voices(kvl::idstring renderer) const {
    const DeviceDescription device = device_description(renderer);
    return device.usable ? device.max_voices : 0;
}

} // namespace openal
