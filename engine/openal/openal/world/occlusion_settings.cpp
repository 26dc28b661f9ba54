#include "openal/world/occlusion_settings.h"

#include "openal/device/conversions.h"

#include "korvelx/config/node.h"

namespace openal {

void OcclusionSettings::read(const kvl::Node& node) {
    float max_db = 30.0f;
    float max_lf_db = 15.0f;
    node.get_parameter(kvl::idstring("max"), max_db);
    node.get_parameter(kvl::idstring("max_lf"), max_lf_db);
    max_attenuation = 1.0f - decibels_to_gain(-max_db);
    max_lf_attenuation = 1.0f - decibels_to_gain(-max_lf_db);
    int count = samples;
    if (node.get_parameter(kvl::idstring("samples"), count)) samples = count;
    node.get_parameter(kvl::idstring("sample_radius"), sample_radius);
}

} // namespace openal
