#include "openal/device/conversions.h"

#include <algorithm>
#include <cmath>

namespace openal {

float decibels_to_gain(float decibels) {
    if (decibels <= -50.0f) return 0.0f;
    return std::pow(10.0f, std::min(decibels, 140.0f) * 0.05f);
}

float semitones_to_pitch(float semitones) { return std::pow(2.0f, semitones * 0.083333336f); }

float gain_to_decibels(float gain) {
    if (gain == 0.0f) return -100.0f;
    if (gain == 1.0f) return 0.0f;
    return 20.0f * std::log10(gain);
}

float pitch_to_semitones(float pitch) { return 12.0f * std::log2(pitch); }

} // namespace openal
