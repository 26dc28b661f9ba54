#include "platform/system/system_volume.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace platform {
namespace {

std::mutex volume_lock;
std::string g_device = "default";
uint32_t g_process_level = kMaxVolumeLevel;

void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// ALSA reports a missing card on stderr; here that only means the process
// keeps the level itself. The library's own reporter returns afterwards.
struct QuietAlsa {
    QuietAlsa() { snd_lib_error_set_handler(ignore_alsa_error); }
    ~QuietAlsa() { snd_lib_error_set_handler(nullptr); }
};

// An open mixer with its "Master" element; closed when it goes.
class MasterElement {
public:
    explicit MasterElement(const std::string& device) {
        const QuietAlsa quiet;
        if (snd_mixer_open(&_mixer, 0) < 0) {
            _mixer = nullptr;
            return;
        }
        if (snd_mixer_attach(_mixer, device.c_str()) < 0 || snd_mixer_selem_register(_mixer, nullptr, nullptr) < 0 ||
            snd_mixer_load(_mixer) < 0)
            return;
        snd_mixer_selem_id_t* id = nullptr;
        if (snd_mixer_selem_id_malloc(&id) < 0) return;
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, "Master");
        snd_mixer_elem_t* element = snd_mixer_find_selem(_mixer, id);
        snd_mixer_selem_id_free(id);
        if (!element || !snd_mixer_selem_has_playback_volume(element)) return;
        if (snd_mixer_selem_get_playback_volume_range(element, &_min, &_max) < 0 || _max <= _min) return;
        _element = element;
    }
    ~MasterElement() {
        if (_mixer) snd_mixer_close(_mixer);
    }
    MasterElement(const MasterElement&) = delete;
    MasterElement& operator=(const MasterElement&) = delete;

    bool valid() const { return _element != nullptr; }

    bool read(uint32_t& level) const {
        long value = 0;
        if (snd_mixer_selem_get_playback_volume(_element, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0) return false;
        level = level_from_mixer_value(value, _min, _max);
        return true;
    }

    void write(uint32_t level) const {
        const long value = mixer_value_from_level(level, _min, _max);
        snd_mixer_selem_set_playback_volume_all(_element, value);
    }

private:
    snd_mixer_t* _mixer = nullptr;
    snd_mixer_elem_t* _element = nullptr;
    long _min = 0;
    long _max = 0;
};

} // namespace

uint32_t level_from_mixer_value(long value, long min, long max) {
    if (max <= min) return 0;
    if (value < min) value = min;
    if (value > max) value = max;
    return static_cast<uint32_t>((static_cast<long long>(value - min) * kMaxVolumeLevel) / (max - min));
}

// Rounded to the nearest step, so writing back a level just read keeps the
// card's value instead of lowering it a step each time.
long mixer_value_from_level(uint32_t level, long min, long max) {
    if (max <= min) return min;
    if (level > kMaxVolumeLevel) level = kMaxVolumeLevel;
    const long long range = static_cast<long long>(max) - min;
    return min + static_cast<long>((static_cast<long long>(level) * range + kMaxVolumeLevel / 2) / kMaxVolumeLevel);
}

uint32_t system_volume_level() {
    const std::lock_guard<std::mutex> hold(volume_lock);
    const MasterElement master(g_device);
    uint32_t level = 0;
    if (master.valid() && master.read(level)) return level;
    return g_process_level;
}

void set_system_volume_level(uint32_t level) {
    if (level > kMaxVolumeLevel) level = kMaxVolumeLevel;
    const std::lock_guard<std::mutex> hold(volume_lock);
    const MasterElement master(g_device);
    if (master.valid())
        master.write(level);
    else
        g_process_level = level;
}

bool system_volume_has_mixer() {
    const std::lock_guard<std::mutex> hold(volume_lock);
    return MasterElement(g_device).valid();
}

void set_system_volume_device(const std::string& device) {
    const std::lock_guard<std::mutex> hold(volume_lock);
    g_device = device;
}

} // namespace platform
