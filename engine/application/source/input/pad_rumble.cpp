#include "input/pad_rumble.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>

float RumbleEffect::level() const {
    const kvl::Timer* source = clock();
    if (source && source->is_paused()) return 0.0f;
    const float t = elapsed;
    if (t < attack_end) return attack_end == 0.0f ? 0.0f : peak * t / attack_end;
    if (t < sustain_end) return peak;
    if (t < release_end)
        return sustain_end == release_end ? 0.0f : peak * (t - release_end) / (sustain_end - release_end);
    return 0.0f;
}

kvl::Timer* RumbleEffect::clock() const {
    if (kvl::Timer* own = timer.get()) return own;
    kvl::TimerManager* timers = kvl::TimerManager::instance();
    return timers ? &timers->wall() : nullptr;
}

int PadRumble::start(RumbleEffect effect) {
    effect.id = ++_id_counter;
    _effects.push_back(std::move(effect));
    return _effects.back().id;
}

void PadRumble::stop(int id) {
    auto found = std::find_if(_effects.begin(), _effects.end(), [id](const RumbleEffect& e) { return e.id == id; });
    if (found != _effects.end()) _effects.erase(found);
}

RumbleEffect* PadRumble::find(int id) {
    for (RumbleEffect& effect : _effects)
        if (effect.id == id) return &effect;
    return nullptr;
}

bool PadRumble::step(float& low, float& high) {
    low = high = 0.0f;
    for (size_t i = 0; i < _effects.size();) {
        RumbleEffect& effect = _effects[i];
        const kvl::Timer* source = effect.clock();
        effect.elapsed += source ? source->delta() : 0.0f;
        if (effect.elapsed > effect.release_end) {
            _effects.erase(_effects.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const float level = effect.level();
        if (effect.motor == 0 || effect.motor == 2) low += level;
        if (effect.motor == 1 || effect.motor == 2) high += level;
        ++i;
    }
    low = std::clamp(low * _strength, 0.0f, 1.0f);
    high = std::clamp(high * _strength, 0.0f, 1.0f);
    if (!_enabled) return false;
    if (low == _last_low && high == _last_high) return false;
    _last_low = low;
    _last_high = high;
    return true;
}
