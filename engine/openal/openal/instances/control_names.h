#pragma once
// The names of the controls an instance's voice answers to.
#include "korvelx/collections/idstring.h"

namespace openal::controls {

inline const kvl::idstring gain_abs("gain_abs");
inline const kvl::idstring gain_db("gain_db");
inline const kvl::idstring pitch_abs("pitch_abs");
inline const kvl::idstring pitch_tones("pitch_tones");
inline const kvl::idstring lf_filter_db("lf_filter_db");
inline const kvl::idstring hf_filter_db("hf_filter_db");
inline const kvl::idstring internal_crossfade("internal_crossfade");

} // namespace openal::controls
