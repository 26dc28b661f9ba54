#include "openal/world/category.h"

#include "openal/device/conversions.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/nice.h"

#include <string>

namespace openal {

namespace {

void log_unknown_category(kvl::idstring parameter) {
    kvl::log_err << "[OpenAL] Unknown category parameter " << (parameter.c_str() ? parameter.c_str() : "")
                 << std::endl;
}

} // namespace

void Category::set_parameter(kvl::idstring parameter, float value) {
    const std::string_view name = parameter.c_str() ? parameter.c_str() : "";
    if (name == "gain_db") {
        _gain = decibels_to_gain(value);
        KVL_CHECK_MSG(kvl::nice(_gain), "dB " + std::to_string(value) + " gain " + std::to_string(_gain));
    } else if (name == "gain_abs" || name == "gain") {
        _gain = value;
    } else if (name == "pitch_tones") {
        _pitch = semitones_to_pitch(value);
        KVL_CHECK(kvl::nice(_pitch));
    } else if (name == "pitch_abs") {
        _pitch = value;
    } else if (name == "lf_filter_db") {
        lf_filter = decibels_to_gain(-value);
    } else if (name == "hf_filter_db") {
        hf_filter = decibels_to_gain(-value);
    } else {
        log_unknown_category(parameter);
    }
}

float Category::get_parameter(kvl::idstring parameter) const {
    const std::string_view name = parameter.c_str() ? parameter.c_str() : "";
    if (name == "gain_db") return gain_to_decibels(_gain);
    if (name == "gain_abs" || name == "gain") return _gain;
    if (name == "pitch_tones") return pitch_to_semitones(_pitch);
    if (name == "pitch_abs") return _pitch;
    if (name == "lf_filter_db") return -gain_to_decibels(lf_filter);
    if (name == "hf_filter_db") return -gain_to_decibels(hf_filter);
    log_unknown_category(parameter);
    return -1.0f;
}

} // namespace openal
