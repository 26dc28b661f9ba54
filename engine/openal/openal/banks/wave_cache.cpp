#include "openal/banks/wave_cache.h"

#include "openal/banks/wave.h"
#include "openal/device/device.h"

#include "korvelx/utility/error.h"

namespace openal {

void WaveCache::add(Wave* wave, int64_t bytes) {
    KVL_CHECK_MSG(wave->has_buffer(), "wave->has_buffer()");
    _total += bytes;
    if (wave->resident()) {
        KVL_CHECK_MSG(_resident_set.count(wave) == 0, "_resident_set.count(wave) == 0");
        _resident_set.insert(wave);
        return;
    }
    forget_use(wave);
    _last_use[wave] = _clock;
    _by_age.emplace(_clock, wave);
}

void WaveCache::forget_use(Wave* wave) {
    const auto used = _last_use.find(wave);
    if (used == _last_use.end()) return;
    for (auto [at, end] = _by_age.equal_range(used->second); at != end; ++at) {
        if (at->second == wave) {
            _by_age.erase(at);
            break;
        }
    }
    _last_use.erase(used);
}

void WaveCache::remove(Wave* wave, int64_t bytes) {
    if (wave->resident()) {
        KVL_CHECK_MSG(_resident_set.count(wave) > 0, "_resident_set.count(wave) > 0");
        _resident_set.erase(wave);
    } else {
        forget_use(wave);
    }
    _total -= bytes;
}

void WaveCache::touch(Wave* wave) {
    if (wave->resident() || _last_use.count(wave) == 0) return;
    forget_use(wave);
    _last_use[wave] = _clock;
    _by_age.emplace(_clock, wave);
}

bool WaveCache::holds(const Wave* wave) const {
    Wave* key = const_cast<Wave*>(wave);
    return _last_use.count(key) > 0 || _resident_set.count(key) > 0;
}

void WaveCache::evict_step() {
    ++_clock;
    if (_total <= _budget || _by_age.empty()) return;
    Wave* oldest = _by_age.begin()->second;
    KVL_CHECK_MSG(oldest->has_buffer(), "wave->has_buffer()");
    const Device* device = Device::instance();
    if (device && device->is_wave_playing(oldest))
        touch(oldest);
    else
        oldest->unload();
}

} // namespace openal
