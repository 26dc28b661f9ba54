#pragma once
// The sample game's Ogg Vorbis sounds as the tests synthesise them: two
// crate impacts (a thump under a burst of noise, each its own pitch and
// decay), a footstep (a short muffled scuff) and a hum that loops without a
// seam. All mono, so the world places them, at 11025 Hz: an Ogg wave plays
// as a stream, and a stream that plays again decodes at a quarter of its
// first rate, which for these short blocks is still within one frame. The
// committed files are checked against these, so they never drift.
#include "../support/ogg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace openal_test {

inline constexpr int sample_sound_rate = 11025;

// Noise from a fixed linear congruential sequence: the same every run and
// every library.
class SampleNoise {
public:
    explicit SampleNoise(uint32_t seed) : _state(seed) {}
    float next() {
        _state = _state * 1664525u + 1013904223u;
        return float(_state >> 8) / float(1u << 23) - 1.0f;
    }

private:
    uint32_t _state;
};

// A hit: a decaying sine thump and a faster-decaying noise burst, from the
// first sample on.
inline std::string sample_impact(double thump_hertz, double decay_seconds, uint32_t seed) {
    const int64_t frames = sample_sound_rate * 18 / 100;
    std::vector<float> values(static_cast<size_t>(frames));
    SampleNoise noise(seed);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / sample_sound_rate;
        const double thump = std::sin(2.0 * std::numbers::pi * thump_hertz * t) * std::exp(-t / decay_seconds);
        const double burst = noise.next() * std::exp(-t / (0.4 * decay_seconds));
        values[size_t(i)] = float(0.5 * thump + 0.4 * burst);
    }
    return encode_ogg(1, sample_sound_rate, frames, [&](int64_t i, int) { return values[size_t(i)]; });
}

// A step: noise through a one-pole low-pass, rising over 2 ms and gone in about 0.1 s.
inline std::string sample_footstep() {
    const int64_t frames = sample_sound_rate / 8;
    std::vector<float> values(static_cast<size_t>(frames));
    SampleNoise noise(7);
    double low = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / sample_sound_rate;
        low += 0.15 * (noise.next() - low);
        const double envelope = std::min(1.0, t / 0.002) * std::exp(-t / 0.025);
        values[size_t(i)] = float(1.6 * low * envelope);
    }
    return encode_ogg(1, sample_sound_rate, frames, [&](int64_t i, int) { return values[size_t(i)]; });
}

// Two seconds of 110 Hz and 165 Hz under a slow swell: whole periods of
// each, so the loop joins without a click.
inline std::string sample_ambient() {
    const int64_t frames = 2 * sample_sound_rate;
    return encode_ogg(1, sample_sound_rate, frames, [](int64_t i, int) {
        const double t = double(i) / sample_sound_rate;
        const double swell = 0.75 + 0.25 * std::sin(2.0 * std::numbers::pi * 0.5 * t);
        return float(swell * (0.25 * std::sin(2.0 * std::numbers::pi * 110.0 * t) +
                              0.15 * std::sin(2.0 * std::numbers::pi * 165.0 * t)));
    });
}

struct SampleSoundFile {
    const char* path; // under the sample's folder
    std::string bytes;
};

inline std::vector<SampleSoundFile> sample_sound_files() {
    return {{"db/sounds/impact_a.ogg", sample_impact(95.0, 0.06, 1)},
            {"db/sounds/impact_b.ogg", sample_impact(140.0, 0.045, 2)},
            {"db/sounds/footstep.ogg", sample_footstep()},
            {"db/sounds/ambient.ogg", sample_ambient()}};
}

} // namespace openal_test
