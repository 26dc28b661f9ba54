// The sound device's part of the sound configuration entry.
#include "openal/device/device.h"

#include "openal/device/conversions.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <string>

namespace openal {

namespace {

constexpr float degrees_to_radians = 0.017453292f;

// Tags the device information reads, or that nobody reads.
bool is_tag_read_elsewhere(const std::string& tag) {
    return tag == "devices" || tag == "ps3_devices" || tag == "soundcard_hacks" || tag == "settings" ||
           tag == "quality_settings" || tag == "multistream";
}

} // namespace

void Device::load_config() {
    kvl::MainDatabase* database = kvl::MainDatabase::instance();
    const kvl::DatabaseEntry& entry =
        database ? database->lookup(kvl::idstring("sound_config"), kvl::idstring("sound_config"))
                 : kvl::DatabaseEntry::invalid();
    KVL_CHECK_MSG(entry.valid(), "sound config database entry was not valid!");
    kvl::Node config;
    database->read_entry_node(entry, config);
    _groups = std::make_unique<SoundGroupTable>();

    for (const kvl::Node& child : config.children()) {
        const std::string tag = child.name().to_string();
        if (tag == "groups") {
            for (const kvl::Node& group : child.children())
                _groups->lookup(group.parameter_id(kvl::idstring("name"))).read(group);
        } else if (tag == "master") {
            float decibels = 0.0f;
            if (child.get_parameter(kvl::idstring("gain"), decibels)) _master_gain = decibels_to_gain(decibels);
            float semitones = 0.0f;
            if (child.get_parameter(kvl::idstring("pitch"), semitones)) _master_pitch = semitones_to_pitch(semitones);
        } else if (tag == "echo") {
            child.get_parameter(kvl::idstring("quiet_time_before_move"), _quiet_time_before_move);
            float degrees = 0.0f;
            if (child.get_parameter(kvl::idstring("min_angle"), degrees)) _min_echo_angle = degrees * degrees_to_radians;
            if (child.get_parameter(kvl::idstring("max_angle"), degrees)) _max_echo_angle = degrees * degrees_to_radians;
        } else if (tag == "occlusion") {
            _occlusion->read(child);
        } else if (tag == "environments") {
            _environments->load(child);
        } else if (!is_tag_read_elsewhere(tag)) {
            kvl::log_err << "[OpenAL] Unknown node " << tag << std::endl;
        }
    }
    _wave_banks->load_all();
    _sound_banks->load_all(SoundBankContext{_wave_banks.get(), _groups.get()});
}

} // namespace openal
