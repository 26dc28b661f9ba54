#pragma once
// How much of a sound occlusion takes away, and how the world samples it.
#include <cstdint>

namespace kvl {
class Node;
}

namespace openal {

struct OcclusionSettings {
    // Fractions removed at full occlusion: of the high frequencies, and of the
    // whole direct sound.
    float max_attenuation = 0.0f;
    float max_lf_attenuation = 0.0f;
    int32_t samples = 5;
    float sample_radius = 100.0f;

    // "max" and "max_lf" in decibels (30 and 15 when absent); "samples" and
    // "sample_radius" keep their values when absent.
    void read(const kvl::Node& node);
};

} // namespace openal
