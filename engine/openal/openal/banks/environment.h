#pragma once
// Environment: a named acoustic setting: the EAX-reverb properties of the
// device's one reverb effect, already in EFX terms, and the echo settings
// the sound world places its echoes with.
#include "korvelx/collections/idstring.h"

#include <AL/efx.h>

#include <cstdint>

namespace kvl {
class Node;
} // namespace kvl

namespace openal {

// A parameter the node leaves out keeps its EFX default.
struct ReverbProperties {
    float density = AL_EAXREVERB_DEFAULT_DENSITY;
    float diffusion = AL_EAXREVERB_DEFAULT_DIFFUSION;
    float gain = AL_EAXREVERB_DEFAULT_GAIN;
    float gain_hf = AL_EAXREVERB_DEFAULT_GAINHF;
    float gain_lf = AL_EAXREVERB_DEFAULT_GAINLF;
    float decay_time = AL_EAXREVERB_DEFAULT_DECAY_TIME;
    float decay_hf_ratio = AL_EAXREVERB_DEFAULT_DECAY_HFRATIO;
    float decay_lf_ratio = AL_EAXREVERB_DEFAULT_DECAY_LFRATIO;
    float reflections_gain = AL_EAXREVERB_DEFAULT_REFLECTIONS_GAIN;
    float reflections_delay = AL_EAXREVERB_DEFAULT_REFLECTIONS_DELAY;
    float reflections_pan[3] = {0.0f, 0.0f, 0.0f};
    float late_reverb_gain = AL_EAXREVERB_DEFAULT_LATE_REVERB_GAIN;
    float late_reverb_delay = AL_EAXREVERB_DEFAULT_LATE_REVERB_DELAY;
    float late_reverb_pan[3] = {0.0f, 0.0f, 0.0f};
    float echo_time = AL_EAXREVERB_DEFAULT_ECHO_TIME;
    float echo_depth = AL_EAXREVERB_DEFAULT_ECHO_DEPTH;
    float modulation_time = AL_EAXREVERB_DEFAULT_MODULATION_TIME;
    float modulation_depth = AL_EAXREVERB_DEFAULT_MODULATION_DEPTH;
    float air_absorption_gain_hf = AL_EAXREVERB_DEFAULT_AIR_ABSORPTION_GAINHF;
    float hf_reference = AL_EAXREVERB_DEFAULT_HFREFERENCE;
    float lf_reference = AL_EAXREVERB_DEFAULT_LFREFERENCE;
    float room_rolloff_factor = AL_EAXREVERB_DEFAULT_ROOM_ROLLOFF_FACTOR;
    // The node has no flags to give it: EFX's default.
    int32_t decay_hf_limit = AL_EAXREVERB_DEFAULT_DECAY_HFLIMIT;
};

struct Environment {
    kvl::idstring name;
    ReverbProperties reverb;
    float echo_distance = 500.0f;
    float echo_gain = 1.0f;
    bool echoes_disabled = false;
    bool reverb_auto_gain = false;

    // One "environment" node, given in EAX terms and converted at once.
    void read(const kvl::Node& node);
};

// Millibels to a linear gain; -10000 is silence.
float millibels_to_gain(float millibels);
// The reverb density of an EAX environment size.
float environment_size_to_density(float size);

// a towards b by x: the numbers in between; the name and flags from b.
Environment lerp(const Environment& a, const Environment& b, float x);

} // namespace openal
