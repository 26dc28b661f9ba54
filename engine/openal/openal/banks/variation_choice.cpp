// What a definition plays when it is played: the variation, its random gain
// and pitch, and the sound a distance map or a parameter map stands for.
#include "openal/banks/sound_definition.h"

#include "openal/device/conversions.h"

#include "korvelx/utility/maths/shared_random.h"

#include <cmath>

namespace openal {

namespace variation_choice {

// The shared generator's next state over 2^32, in [0, 1): a float would round
// the largest states up to 1.0, one past the last choice.
double draw() { return static_cast<double>(kvl::next_random_state()) * (1.0 / 4294967296.0); }

size_t uniform_index(double u, size_t count) {
    const size_t index = static_cast<size_t>(std::floor(u * static_cast<double>(count)));
    return index < count ? index : count - 1;
}

} // namespace variation_choice

Variation* SoundDefinition::choose_variation(float& gain, float& pitch) {
    float gain_factor = levels.gain;
    if (levels.random_gain != 0.0f) {
        const float range = levels.random_gain;
        const float decibels = -range + 2.0f * range * static_cast<float>(variation_choice::draw());
        gain_factor *= decibels_to_gain(decibels);
    }
    gain *= gain_factor;
    float pitch_factor = levels.pitch;
    if (levels.random_pitch != 0.0f) {
        const float range = levels.random_pitch;
        pitch_factor *= semitones_to_pitch(-range + 2.0f * range * static_cast<float>(variation_choice::draw()));
    }
    pitch *= pitch_factor;

    const int32_t count = static_cast<int32_t>(variations.size());
    if (count == 0) return nullptr;
    int32_t index = -1;
    if (count == 1) {
        index = 0;
    } else if (count == 2 && last_played >= 0) {
        index = 1 - last_played;
    } else {
        float sum = 0.0f;
        for (int32_t i = 0; i < count && index < 0; ++i) {
            if (variations[size_t(i)]->monitor) index = i;
            if (i == last_played) continue;
            sum += variations[size_t(i)]->weight;
        }
        const Variation* previous = last_index >= 0 ? variations[size_t(last_index % count)].get() : nullptr;
        if (index >= 0) {
            // A monitored variation is taken every time.
        } else if (previous && !previous->next.empty()) {
            index = static_cast<int32_t>(static_cast<uint32_t>(previous->choose_next()) % uint32_t(count));
        } else {
            const double u = variation_choice::draw();
            if (sum == 0.0f) {
                // Weights that sum to nothing leave every eligible variation as likely.
                size_t pick = variation_choice::uniform_index(u, size_t(count - (last_played >= 0 ? 1 : 0)));
                for (int32_t i = 0; i < count; ++i) {
                    if (i == last_played) continue;
                    if (pick-- == 0) {
                        index = i;
                        break;
                    }
                }
            } else {
                float running = 0.0f;
                for (int32_t i = 0; i < count; ++i) {
                    if (i == last_played) continue;
                    if (running / sum <= u) index = i;
                    running += variations[size_t(i)]->weight;
                }
            }
        }
    }

    Variation* taken = variations[size_t(index)].get();
    Variation* result = taken->sound ? taken->sound->choose_variation(gain, pitch) : taken;
    last_index = index;
    last_played = result && result->silent ? -1 : index;
    return result;
}

int32_t Variation::choose_next() const {
    if (next.empty()) return 0;
    if (next.size() == 1) return next.front().index;
    float sum = 0.0f;
    for (const Next& entry : next) sum += entry.weight;
    const double u = variation_choice::draw();
    if (sum == 0.0f) return next[variation_choice::uniform_index(u, next.size())].index;
    const double r = u * sum;
    float running = 0.0f;
    for (const Next& entry : next) {
        running += entry.weight;
        if (running > r) return entry.index;
    }
    return next.back().index;
}

SoundDefinition* DistanceMap::choose(float d) const {
    for (const Entry& entry : entries)
        if (entry.max_distance > d) return entry.sound;
    return nullptr;
}

SoundDefinition* ParameterMap::choose(const Parameters& listener, const Parameters& request) const {
    for (const Entry& entry : entries) {
        if (entry.key.empty()) return entry.sound;
        if (const auto asked = request.find(entry.key); asked != request.end()) {
            if (asked->second == entry.value) return entry.sound;
            continue;
        }
        if (const auto heard = listener.find(entry.key); heard != listener.end() && heard->second == entry.value)
            return entry.sound;
    }
    return nullptr;
}

} // namespace openal
