#include "texgen/shadow_mapper_parameters.h"

#include "texgen/shadow_mapper_modifier.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/log.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace tg {

namespace shadow_parameters_names {

// The four numbers of a "viewport" text; false when any is missing.
bool read_viewport(const std::string& text, std::array<float, 4>& viewport) {
    return std::sscanf(text.c_str(), "%f %f %f %f", &viewport[0], &viewport[1], &viewport[2], &viewport[3]) == 4;
}

// Near and far of a "depth_range" text: one number gives both, none gives 0.
std::pair<float, float> read_depth_range(const std::string& text) {
    float near_end = 0.0f, far_end = 0.0f;
    const int read = std::sscanf(text.c_str(), "%f %f", &near_end, &far_end);
    if (read < 1)
        return {0.0f, 0.0f};
    return {near_end, read < 2 ? near_end : far_end};
}

} // namespace shadow_parameters_names
using namespace shadow_parameters_names;

bool ShadowMapperParameters::load_from_xml(const kvl::Node& node) {
    if (!ModifierParameters::load_from_xml(node))
        return false;
    static const kvl::idstring REFERENCE_FOV("reference_fov"), EXTRUSION("light_extrusion_distance"),
        SNAP("snap_to_texel_center"), PARTITION("partition"), VALUE("value"), VIEWPORT("viewport"), DEPTH("depth"),
        DEPTH_RANGE("depth_range"), DEPTH_RANGE_VARIABLE("depth_range_variable");
    for (const kvl::Node& child : node.children()) {
        if (child.name() == REFERENCE_FOV) {
            float degrees = 0.0f;
            if (child.get_parameter(VALUE, degrees))
                reference_fov = degrees * 0.017453292f;
        } else if (child.name() == EXTRUSION) {
            child.get_parameter(VALUE, light_extrusion_distance);
        } else if (child.name() == SNAP) {
            snap_to_texel_center = child.has_parameter(VALUE) && child.parameter(VALUE) == "true";
        } else if (child.name() == PARTITION) {
            std::array<float, 4> viewport{};
            const bool fixed = child.has_parameter(DEPTH) || child.has_parameter(DEPTH_RANGE);
            const bool variable = !fixed && child.has_parameter(DEPTH_RANGE_VARIABLE);
            // A partition needs its four numbers and a depth of the kind the
            // earlier partitions use: the lists stay parallel to the viewports.
            const bool mixed = (fixed && !depth_range_variables.empty()) || (variable && !depth_ranges.empty());
            if (!child.has_parameter(VIEWPORT) || !read_viewport(child.parameter(VIEWPORT), viewport) ||
                (!fixed && !variable) || mixed) {
                kvl::log_err << MISSING_PARTITION_LINE << std::endl;
                continue;
            }
            viewports.push_back(viewport);
            if (child.has_parameter(DEPTH)) {
                const float near_end = depth_ranges.empty() ? 0.0f : depth_ranges.back().second;
                float far_end = 0.0f;
                child.get_parameter(DEPTH, far_end);
                depth_ranges.emplace_back(near_end, far_end);
            } else if (child.has_parameter(DEPTH_RANGE)) {
                depth_ranges.push_back(read_depth_range(child.parameter(DEPTH_RANGE)));
            } else {
                depth_range_variables.push_back(child.parameter_id(DEPTH_RANGE_VARIABLE));
            }
        }
    }
    return true;
}

std::unique_ptr<Modifier> ShadowMapperParameters::create_modifier(EffectInstanceInterface& instance) {
    return std::make_unique<ShadowMapperModifier>(*this, instance);
}

} // namespace tg
