#pragma once
// Category: a named mixing channel. Every playing instance multiplies its
// category's gain, pitch and filter gains into its voice. Sound worlds make
// and own them; the device's table stays empty and is only copied.
#include "korvelx/collections/idstring.h"

#include <map>

namespace openal {

struct Category {
    kvl::idstring name;
    float _gain = 1.0f;
    float _pitch = 1.0f;
    float hf_filter = 1.0f;
    float lf_filter = 1.0f;

    // "gain_db", "gain_abs"/"gain", "pitch_tones", "pitch_abs",
    // "lf_filter_db", "hf_filter_db" (attenuations); anything else is logged.
    void set_parameter(kvl::idstring parameter, float value);
    // The readings of the same names; -1 after the log line for others.
    float get_parameter(kvl::idstring parameter) const;
};

using CategoryTable = std::map<kvl::idstring, Category>;

} // namespace openal
