// "clear_movement_area": a thin capsule from the target along the line of
// sight, stretched over the camera's movement this frame.
#include "camera/controllers/collision_controllers.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>
#include <cmath>

namespace target_camera {

namespace clear_movement_detail {

constexpr float TINY = 0.000001f;

const kvl::idstring& min_r_key() {
    static const kvl::idstring key("min_r");
    return key;
}

// One buffer for every such controller: the camera update runs on the main
// thread only.
CameraSweepHits& shared_hits() {
    static CameraSweepHits hits{};
    return hits;
}

} // namespace clear_movement_detail

void configure_ignore_lists(const kvl::XMLNode& node, CameraIgnoreLists& lists) {
    static const kvl::idstring UNITS("ignore_units"), TYPES("ignore_unit_types");
    if (node.has_parameter(UNITS))
        lists.units = camera_name_list(node.parameter_or_default(UNITS, std::string()));
    if (node.has_parameter(TYPES))
        lists.unit_types = camera_name_list(node.parameter_or_default(TYPES, std::string()));
}

bool set_ignore_list(kvl::idstring parameter, lua_State* L, int index, CameraIgnoreLists& lists) {
    static const kvl::idstring UNITS("ignore_units"), TYPES("ignore_unit_types");
    if (parameter == UNITS)
        lists.units = camera_name_list(kvl::script::string_at(L, index));
    else if (parameter == TYPES)
        lists.unit_types = camera_name_list(kvl::script::string_at(L, index));
    else
        return false;
    return true;
}

void ClearMovementAreaController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    node.get_float_parameter(clear_movement_detail::min_r_key(), min_r);
    configure_ignore_lists(node, ignore);
}

kvl::Vector3 ClearMovementAreaController::apply(const kvl::Vector3& current, float) {
    using clear_movement_detail::TINY;
    const kvl::Vector3 c = current;
    const kvl::Vector3 t = other_frame().translation();
    const kvl::Vector3 q = started && _initial ? *_initial : c;
    started = true;
    const kvl::Vector3 m = c - q;
    const float r = (t - q).length();
    const kvl::Vector3 h = r > TINY ? t - m : t;
    // A camera on its target has no line of sight to clear.
    if ((t - c).lensqr() <= TINY)
        return c;
    const kvl::Vector3 d = kvl::normalized_or_zero(t - c);

    CameraSweepHits& hits = clear_movement_detail::shared_hits();
    const int32_t count = camera_capsule_sweep(t, h, c - t, hits);

    float a = 0.0f;
    if (count > 0) {
        kvl::Vector3 plane_point = t;
        kvl::Vector3 plane_normal;
        bool side_plane = false;
        const float moved = m.length();
        if (moved > TINY && r > TINY) {
            const kvl::Vector3 u = m / moved;
            const kvl::Vector3 n = (t - q) / r;
            const kvl::Vector3 w = u - n * kvl::dot(u, n);
            const float w_length = w.length();
            if (w_length > TINY) {
                plane_normal = w / w_length;
                plane_point = q - plane_normal * 15.0f;
                side_plane = true;
            }
        }
        if (!side_plane) {
            const kvl::Vector3 away = c - t;
            const float length = away.length();
            plane_normal = length < 0.0001f ? kvl::Vector3() : away / length;
            plane_point = t;
        }
        const NxSweepQueryHit* nearest = nullptr;
        float nearest_squared = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const NxSweepQueryHit& hit = hits[static_cast<size_t>(i)];
            if (ignore.ignores(hit))
                continue;
            const kvl::Vector3 p = camera_sweep_point(hit);
            if (kvl::dot(p - plane_point, plane_normal) < 0.0f)
                continue;
            const float squared = (p - t).lensqr();
            if (!nearest || squared < nearest_squared) {
                nearest = &hit;
                nearest_squared = squared;
            }
        }
        if (nearest)
            a = std::max(kvl::dot(d, camera_sweep_point(*nearest) - c), 0.0f);
    }

    kvl::Vector3 result = c + d * a;
    const float s = (t - c).length() - min_r;
    if (s < a)
        result = c + d * s;
    return result;
}

void ClearMovementAreaController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == clear_movement_detail::min_r_key())
        min_r = parameter_number(L, index);
    else
        set_ignore_list(parameter, L, index, ignore);
}

} // namespace target_camera
