#pragma once
// The description of a shadow mapper: its partitions (a rectangle of the
// shadow map and the depth slice of the viewer's frustum it covers, given as
// fixed depths or read from a vector variable of the material), the field of
// view the slices are cut with, how far casters reach towards the light and
// whether the light camera snaps to whole texels.
#include "texgen/modifier.h"

#include <array>
#include <utility>
#include <vector>

namespace tg {

class ShadowMapperParameters : public ModifierParameters {
public:
    // The text of the line a partition that cannot be used writes.
    static constexpr const char* MISSING_PARTITION_LINE =
        "[ShadowMapperParameter::load_from_xml] Missing parameters viewport or depth to add partition.";

    bool load_from_xml(const kvl::Node& node) override;
    std::unique_ptr<Modifier> create_modifier(EffectInstanceInterface& instance) override;

    // One per partition, parallel to the viewports; only one of the two
    // lists is filled.
    std::vector<std::pair<float, float>> depth_ranges;
    std::vector<kvl::idstring> depth_range_variables;
    // x, y, width, height in units of the target (origin top left).
    std::vector<std::array<float, 4>> viewports;
    // Radians; -1 takes the viewer camera's own.
    float reference_fov = -1.0f;
    float light_extrusion_distance = 64000.0f;
    bool snap_to_texel_center = true;
};

} // namespace tg
