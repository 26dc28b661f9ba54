// What the world and the instances ask of a definition: whether it loops, how
// long it lasts, and priming the waves it may play.
#include "openal/banks/sound_bank.h"

#include "openal/banks/sound_bank_list.h"
#include "openal/banks/wave.h"
#include "openal/device/device.h"

#include <AL/al.h>

#include <algorithm>

namespace openal {

namespace definition_queries {

float bytes_per_frame(int32_t format) {
    switch (format) {
    case AL_FORMAT_MONO8: return 1.0f;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8: return 2.0f;
    case AL_FORMAT_STEREO16: return 4.0f;
    default: break;
    }
    if (format != 0 && format == mono_ima4_format()) return 0.5f;
    if (format != 0 && format == stereo_ima4_format()) return 1.0f;
    return 0.0f;
}

// A wave whose data is not loaded yet has no format, and no length.
float wave_seconds(const Wave& wave) {
    const AudioInfo& info = wave.description();
    const float per_frame = bytes_per_frame(info.format);
    if (per_frame == 0.0f || info.frequency <= 0) return 0.0f;
    return static_cast<float>(info.data_size) / (static_cast<float>(info.frequency) * per_frame);
}

float longest_of(const SoundDefinition* const* sounds, size_t count) {
    float longest = 1.0f;
    for (size_t i = 0; i < count; ++i)
        if (sounds[i]) longest = std::max(longest, sounds[i]->duration());
    return longest;
}

bool any_looping(const SoundDefinition* const* sounds, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (sounds[i] && sounds[i]->is_looping()) return true;
    return false;
}

template <typename Entries> std::vector<const SoundDefinition*> sounds_of(const Entries& entries) {
    std::vector<const SoundDefinition*> sounds;
    for (const auto& entry : entries) sounds.push_back(entry.sound);
    return sounds;
}

} // namespace definition_queries

bool Variation::is_looping() const {
    using namespace definition_queries;
    if (wave) return false;
    if (sound) return sound->is_looping();
    if (sequence) {
        for (const SequenceEvent& event : sequence->events)
            if (event.kind == SequenceEvent::PLAY && event.sound && event.sound->is_looping()) return true;
        return false;
    }
    if (crossfade) return any_looping(crossfade->sounds, CrossfadeDefinition::MAX_SOUNDS);
    if (queue) return any_looping(queue->sounds.data(), queue->sounds.size());
    if (distance_map) {
        const auto sounds = sounds_of(distance_map->entries);
        return any_looping(sounds.data(), sounds.size());
    }
    if (parameter_map) {
        const auto sounds = sounds_of(parameter_map->entries);
        return any_looping(sounds.data(), sounds.size());
    }
    return false;
}

bool SoundDefinition::is_looping() const {
    if (loop) return true;
    for (const auto& variation : variations)
        if (variation->is_looping()) return true;
    return false;
}

float Variation::duration() const {
    using namespace definition_queries;
    if (wave) return wave_seconds(*wave);
    if (sound) return sound->duration();
    if (crossfade) return longest_of(crossfade->sounds, CrossfadeDefinition::MAX_SOUNDS);
    if (distance_map) {
        const auto sounds = sounds_of(distance_map->entries);
        return longest_of(sounds.data(), sounds.size());
    }
    if (parameter_map) {
        const auto sounds = sounds_of(parameter_map->entries);
        return longest_of(sounds.data(), sounds.size());
    }
    if (queue) {
        float total = 0.0f;
        for (const SoundDefinition* queued : queue->sounds) total += queued->duration();
        return total;
    }
    if (sequence) {
        // What is still pending after the last wait is not counted.
        float pending = 0.0f;
        float elapsed = 0.0f;
        for (const SequenceEvent& event : sequence->events) {
            if (event.kind == SequenceEvent::PLAY) {
                if (event.sound) pending = std::max(pending, event.sound->duration());
            } else if (event.kind == SequenceEvent::WAIT_TIME) {
                elapsed += event.max;
                pending -= event.max;
            } else {
                if (pending > 0.0f) elapsed += pending;
                pending = 0.0f;
            }
        }
        return elapsed;
    }
    return 0.0f;
}

float SoundDefinition::duration() const {
    float longest = 1.0f;
    for (const auto& variation : variations) longest = std::max(longest, variation->duration());
    return longest;
}

void Variation::prime() const {
    if (wave) {
        if (wave->loaded()) {
            if (Device* device = Device::instance()) device->wave_cache().touch(wave);
        } else {
            wave->request_load();
        }
    }
    if (sound) sound->prime();
    if (sequence)
        for (const SequenceEvent& event : sequence->events)
            if (event.kind == SequenceEvent::PLAY && event.sound) event.sound->prime();
    if (crossfade)
        for (const SoundDefinition* faded : crossfade->sounds)
            if (faded) faded->prime();
    if (parametric)
        for (const ParametricEntry& entry : parametric->entries)
            if (entry.sound) entry.sound->prime();
    if (queue)
        for (const SoundDefinition* queued : queue->sounds) queued->prime();
    if (distance_map)
        for (const DistanceMap::Entry& entry : distance_map->entries) entry.sound->prime();
    if (parameter_map)
        for (const ParameterMap::Entry& entry : parameter_map->entries) entry.sound->prime();
}

void SoundDefinition::prime() const {
    for (const auto& variation : variations) variation->prime();
}

void SoundDefinition::prime_when_played() const {
    for (const auto& [bank_name, sound_name] : prime_list) {
        const SoundBank* in = bank;
        if (!bank_name.empty()) in = bank && bank->list() ? bank->list()->find(bank_name) : nullptr;
        if (!in) continue;
        if (const SoundDefinition* sound = in->find_sound(sound_name)) sound->prime();
    }
}

SoundDefinition* SoundDefinition::crossfade_target() const {
    return bank && !crossfade_with.empty() ? bank->find_sound(crossfade_with) : nullptr;
}

} // namespace openal
