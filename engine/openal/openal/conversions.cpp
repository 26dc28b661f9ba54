#include "openal/conversions.h"

#include <algorithm>
#include <cmath>

namespace openal {

float decibels_to_gain(float decibels) {
    if (decibels <= -50.0f) return 0.0f;
    return std::pow(10.0f, std::min(decibels, 140.0f) * 0.05f);
}

float semitones_to_pitch(float semitones) { return std::pow(2.0f, semitones * 0.083333336f); }

} // namespace openal
