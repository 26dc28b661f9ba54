// The placement kinds that work from the reference point alone: distance,
// height, behind and shoulder.
#include "camera/controllers/placement_controllers.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/maths/polar.h"
#include "korvelx/utility/xml/xml_node.h"

#include <cmath>

namespace target_camera {

namespace placement_detail {

const kvl::idstring& distance_key() {
    static const kvl::idstring key("distance");
    return key;
}
const kvl::idstring& height_key() {
    static const kvl::idstring key("height");
    return key;
}
const kvl::idstring& angle_key() {
    static const kvl::idstring key("angle");
    return key;
}

// More than 0.1 apart on at least one axis.
bool apart(const kvl::Vector3& a, const kvl::Vector3& b) {
    return std::fabs(a.x - b.x) > 0.1f || std::fabs(a.y - b.y) > 0.1f || std::fabs(a.z - b.z) > 0.1f;
}

// The azimuth of v about the origin; 0 for the zero vector.
float azimuth_of(const kvl::Vector3& v) {
    kvl::Polar p;
    kvl::rect_to_polar(p, v, kvl::Vector3());
    return p.spin;
}

// current's range and elevation about centre, at the given azimuth.
kvl::Vector3 at_azimuth(const kvl::Vector3& current, const kvl::Vector3& centre, float azimuth) {
    kvl::Polar p;
    kvl::rect_to_polar(p, current, centre);
    p.spin = azimuth;
    kvl::Vector3 result;
    kvl::polar_to_rect(result, p, centre);
    return result;
}

void read_degrees(const kvl::XMLNode& node, float& radians) {
    float degrees = 0.0f;
    if (node.get_float_parameter(angle_key(), degrees))
        radians = degrees * DEGREES_TO_RADIANS;
}

} // namespace placement_detail

float parameter_number(lua_State* L, int index) { return kvl::script::values::number_argument(L, index); }

bool parameter_vector(lua_State* L, int index, kvl::Vector3& out) {
    if (!kvl::script::is_value<kvl::ScriptVector3>(L, index))
        return false;
    out = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
    return true;
}

void DistanceController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    node.get_float_parameter(placement_detail::distance_key(), distance);
}

kvl::Vector3 DistanceController::apply(const kvl::Vector3& current, float) {
    const kvl::Vector3 r = reference().translation();
    if (distance != 0.0f && placement_detail::apart(current, r))
        return r + kvl::normalized_or_zero(current - r) * distance;
    return r;
}

void DistanceController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == placement_detail::distance_key())
        distance = parameter_number(L, index);
}

kvl::Variant DistanceController::get_parameter(kvl::idstring parameter) const {
    return parameter == placement_detail::distance_key() ? kvl::Variant(distance) : kvl::Variant();
}

void DistanceController::debug_draw(const kvl::Matrix4& own, const kvl::Matrix4& other, uint32_t colour) {
    if (kvl::LineObject3D* lines = debug_lines())
        lines->add_sphere((_track_target ? other : own).translation(), distance != 0.0f ? distance : 0.1f, colour, 20,
                          2);
}

void HeightController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    node.get_float_parameter(placement_detail::height_key(), height);
}

kvl::Vector3 HeightController::apply(const kvl::Vector3& current, float) {
    return {current.x, current.y, reference().translation().z + height};
}

void HeightController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == placement_detail::height_key())
        height = parameter_number(L, index);
}

void BehindController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    placement_detail::read_degrees(node, angle);
}

kvl::Vector3 BehindController::apply(const kvl::Vector3& current, float) {
    // The reference's backward direction, flattened onto the ground.
    const kvl::Vector3 y = reference().row(1);
    const float behind = placement_detail::azimuth_of({-y.x, -y.y, 0.0f});
    return placement_detail::at_azimuth(current, reference().translation(), behind + angle);
}

void BehindController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == placement_detail::angle_key())
        angle = parameter_number(L, index) * DEGREES_TO_RADIANS;
}

void ShoulderController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    placement_detail::read_degrees(node, angle);
}

kvl::Vector3 ShoulderController::apply(const kvl::Vector3& current, float) {
    const kvl::Vector3 o = own_frame().translation();
    const kvl::Vector3 q = other_frame().translation();
    kvl::Vector3 away;
    if (placement_detail::apart(o, q)) {
        const kvl::Vector3 between = o - q;
        const float length = between.length();
        if (length >= 0.0001f)
            away = {between.x / length, between.y / length, 0.0f};
    } else {
        // Both points coincide: the own object's backward direction.
        const kvl::Vector3 y = own_frame().row(1);
        away = {-y.x, -y.y, 0.0f};
    }
    return placement_detail::at_azimuth(current, o, angle + placement_detail::azimuth_of(away));
}

void ShoulderController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == placement_detail::angle_key())
        angle = parameter_number(L, index) * DEGREES_TO_RADIANS;
}

} // namespace target_camera
