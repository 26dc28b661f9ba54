// The world's ambient entries: each starts its sound when a listener comes
// within 1.1 of its range and stops it beyond 1.3, a few entries a frame.
#include "openal/world/world.h"

#include "openal/banks/sound_definition.h"
#include "openal/objects/play_options.h"
#include "openal/objects/sound_object.h"
#include "openal/world/ambient_instance.h"

#include <algorithm>

namespace openal {

namespace {

constexpr size_t ENTRIES_PER_UPDATE = 30;
// Seconds between checks that the linked instance is still registered.
constexpr float LINK_CHECK_PERIOD = 1.0f;
// Ranges between these keep what they have, so that a listener on the edge
// does not start and stop the sound every frame.
constexpr float START_BELOW = 1.1f;
constexpr float STOP_ABOVE = 1.3f;

} // namespace

AmbientInstance* World::ambient_entry(SoundObject& sound) {
    for (const auto& entry : _ambient)
        if (entry->sound_object() == &sound) return entry.get();
    if (!sound.is_positioned() || !sound.definition()) return nullptr;
    _ambient.push_back(std::make_unique<AmbientInstance>(this, &sound, sound.definition()));
    return _ambient.back().get();
}

void World::remove_ambient(kvl::Sound* sound) {
    auto it = std::find_if(_ambient.begin(), _ambient.end(),
                           [sound](const auto& entry) { return entry->sound_object() == sound; });
    if (it == _ambient.end()) return;
    std::unique_ptr<AmbientInstance> entry = std::move(*it);
    _ambient.erase(it);
    drop_current(*entry);
}

void World::drop_current(AmbientInstance& entry) {
    kvl::SoundInstance* playing = entry.current();
    entry.clear_current();
    if (playing && is_registered(playing)) remove_instance(playing);
}

void World::update_ambient() {
    if (_ambient.empty()) return;
    const bool heard = _listeners.has_listeners();
    const size_t n = std::min(ENTRIES_PER_UPDATE, _ambient.size());
    for (size_t i = 0; i < n && !_ambient.empty(); ++i) {
        _ambient_cursor %= static_cast<uint32_t>(_ambient.size());
        update_ambient_entry(*_ambient[_ambient_cursor], heard);
        _ambient_cursor = (_ambient_cursor + 1) % static_cast<uint32_t>(_ambient.size());
    }
}

void World::update_ambient_entry(AmbientInstance& entry, bool heard) {
    if (!heard) {
        if (entry.current()) drop_current(entry);
        return;
    }
    const float range = distance(*entry.sound_object()) / (100.0f * entry.definition()->source.zero_distance);
    if (entry.linked() && _time - entry.checked_at() > LINK_CHECK_PERIOD) {
        if (!is_registered(entry.current())) entry.clear_current();
        entry.set_checked_at(_time);
    }
    if (range < START_BELOW && !entry.current()) {
        PlayOptions options;
        options.steal_by_distance = true;
        entry.set_current(play(entry.sound_object(), options));
        entry.set_checked_at(_time);
    } else if (range > STOP_ABOVE && entry.current()) {
        drop_current(entry);
    }
}

} // namespace openal
