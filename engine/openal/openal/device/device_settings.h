#pragma once
// The records that choose and describe a sound device: the project's renderer
// settings and quality levels, what a probe found out about one OpenAL device,
// and what the device is given when it is made.
#include "korvelx/collections/idstring.h"

#include <cstdint>

namespace openal {

// A renderer the project knows, with its voice limits.
struct RendererSetting {
    kvl::idstring name;
    int32_t min_voices = 0;
    int32_t max_voices = 32;
};

// A quality level of the settings file.
struct QualitySetting {
    kvl::idstring name;
    int32_t min_voices = 0;
    int32_t max_voices = 32;
};

// One OpenAL device as the probe and the sound-card hacks left it.
struct DeviceDescription {
    // The kinds of device names.
    static constexpr int32_t GENERIC_SOFTWARE = 0;
    static constexpr int32_t GENERIC_HARDWARE = 1;
    static constexpr int32_t OTHER = 2;

    kvl::idstring name;
    int32_t kind = 0;
    // Sources the probe could make, at most 128.
    int32_t max_voices = 0;
    int32_t alc_major_version = 0;
    int32_t alc_minor_version = 0;
    int32_t mono_ima4_format = 0;
    int32_t stereo_ima4_format = 0;
    bool usable = false;
    bool stereo_gain_workaround = false;
    float mono_2d_adjust = 0.0f;
    bool effects = false;
};

// What the sound device is made with.
struct DeviceSettings {
    kvl::idstring renderer;
    int32_t voices = 0;
    bool effects = false;
    int32_t mono_ima4_format = 0;
    int32_t stereo_ima4_format = 0;
    bool stereo_gain_workaround = false;
    float mono_2d_adjust = 0.0f;
};

} // namespace openal
