#include "camera/controllers/stick_controllers.h"

#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/nice.h"
#include "korvelx/utility/maths/polar.h"
#include "korvelx/utility/xml/xml_node.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace target_camera {

namespace stick_detail {

constexpr float RADIANS_TO_DEGREES = 57.295776f;
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

bool is_set(float angle) { return angle != UNSET_ANGLE; }

float azimuth_of(const kvl::Vector3& v) {
    kvl::Polar p;
    kvl::rect_to_polar(p, v, kvl::Vector3());
    return p.spin;
}

// Keeps the azimuth within [min, max] of the forward azimuth, measured with
// the wrap about the limits' middle; limits a full turn apart or wider do
// nothing.
float limit_azimuth(float azimuth, float forward, float min, float max) {
    if (!(max - min < TWO_PI))
        return azimuth;
    const float mid = (min + max) * 0.5f;
    const float pi = std::numbers::pi_v<float>;
    float g = azimuth - forward;
    while (g < mid - pi)
        g += TWO_PI;
    while (g > mid + pi)
        g -= TWO_PI;
    g = g > max ? max : std::max(min, g);
    return g + forward;
}

void read_flag(const kvl::XMLNode& node, const char* key, bool& value) {
    node.get_bool_parameter(kvl::idstring(key), value);
}

void read_float(const kvl::XMLNode& node, const char* key, float& value) {
    node.get_float_parameter(kvl::idstring(key), value);
}

// A value in degrees stored in radians; answers whether it was present.
bool read_radians(const kvl::XMLNode& node, const char* key, float& radians) {
    float degrees = 0.0f;
    if (!node.get_float_parameter(kvl::idstring(key), degrees))
        return false;
    radians = degrees * DEGREES_TO_RADIANS;
    return true;
}

// Degrees for scripts; an unset angle reads as infinity.
kvl::Variant degrees_or_infinity(float angle) {
    return kvl::Variant(is_set(angle) ? angle * RADIANS_TO_DEGREES : std::numeric_limits<float>::infinity());
}

// v in the frame's axes: the transposed rotation applied.
kvl::Vector3 into_frame(const kvl::Matrix4& frame, const kvl::Vector3& v) {
    return {kvl::dot(v, frame.row(0)), kvl::dot(v, frame.row(1)), kvl::dot(v, frame.row(2))};
}

} // namespace stick_detail


void StickRotationController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    stick_detail::read_float(node, "speed", speed);
    stick_detail::read_flag(node, "absolute", absolute);
    if (stick_detail::read_radians(node, "start_angle", angle))
        start_pending = true;
    stick_detail::read_radians(node, "min_angle", min_angle);
    stick_detail::read_radians(node, "max_angle", max_angle);
    stick_detail::read_flag(node, "get_last_angle", get_last_angle);
}

kvl::Vector3 StickRotationController::apply(const kvl::Vector3& current, float dt) {
    const kvl::Vector3 centre = reference().translation();
    const float forward = stick_detail::azimuth_of(reference().row(1));
    kvl::Polar p;
    kvl::rect_to_polar(p, current, centre);
    if (start_pending) {
        angle += forward;
        start_pending = false;
    }
    if (absolute && stick_detail::is_set(angle))
        p.spin = angle;
    p.spin -= speed * DEGREES_TO_RADIANS * stick * dt;
    p.spin = stick_detail::limit_azimuth(p.spin, forward, min_angle, max_angle);
    angle = p.spin;
    kvl::Vector3 result;
    kvl::polar_to_rect(result, p, centre);
    return result;
}

void StickRotationController::activate() {
    stick = 0.0f;
    if (get_last_angle) {
        angle = UNSET_ANGLE;
        start_pending = false;
    }
}

void StickRotationController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    const std::string name = parameter.c_str();
    if (name == "speed")
        speed = parameter_number(L, index);
    else if (name == "absolute")
        absolute = parameter_number(L, index) != 0.0f;
    else if (name == "start_angle")
        angle = parameter_number(L, index) * DEGREES_TO_RADIANS;
}

kvl::Variant StickRotationController::get_parameter(kvl::idstring parameter) const {
    const std::string name = parameter.c_str();
    if (name == "speed")
        return kvl::Variant(speed);
    if (name == "angle")
        return stick_detail::degrees_or_infinity(angle);
    return kvl::Variant();
}

void StickTiltController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    stick_detail::read_float(node, "speed", speed);
    stick_detail::read_float(node, "min_tilt", min_tilt);
    stick_detail::read_float(node, "max_tilt", max_tilt);
    stick_detail::read_flag(node, "absolute", absolute);
    stick_detail::read_radians(node, "start_angle", angle);
    stick_detail::read_flag(node, "get_last_angle", get_last_angle);
}

kvl::Vector3 StickTiltController::apply(const kvl::Vector3& current, float dt) {
    const kvl::Vector3 centre = reference().translation();
    kvl::Polar p;
    kvl::rect_to_polar(p, current, centre);
    float e = absolute && stick_detail::is_set(angle) ? angle : p.pitch;
    e -= stick * speed * dt * DEGREES_TO_RADIANS;
    if (e > max_tilt * DEGREES_TO_RADIANS)
        e = max_tilt * DEGREES_TO_RADIANS;
    else if (e < min_tilt * DEGREES_TO_RADIANS)
        e = min_tilt * DEGREES_TO_RADIANS;
    angle = e;
    p.pitch = e;
    kvl::Vector3 result;
    kvl::polar_to_rect(result, p, centre);
    return result;
}

void StickTiltController::activate() {
    stick = 0.0f;
    if (get_last_angle)
        angle = UNSET_ANGLE;
}

void StickTiltController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    const std::string name = parameter.c_str();
    if (name == "speed")
        speed = parameter_number(L, index);
    else if (name == "min_tilt")
        min_tilt = parameter_number(L, index);
    else if (name == "max_tilt")
        max_tilt = parameter_number(L, index);
    else if (name == "absolute")
        absolute = lua_toboolean(L, index) != 0;
    else if (name == "start_angle")
        angle = parameter_number(L, index) * DEGREES_TO_RADIANS;
}

kvl::Variant StickTiltController::get_parameter(kvl::idstring parameter) const {
    const std::string name = parameter.c_str();
    if (name == "speed")
        return kvl::Variant(speed);
    if (name == "angle")
        return stick_detail::degrees_or_infinity(angle);
    if (name == "min_tilt")
        return kvl::Variant(min_tilt);
    if (name == "max_tilt")
        return kvl::Variant(max_tilt);
    return kvl::Variant();
}

void StickRotationTiltController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    stick_detail::read_float(node, "rotation_speed", rotation_speed);
    stick_detail::read_float(node, "tilt_speed", tilt_speed);
    if (stick_detail::read_radians(node, "rotation_angle", rotation_angle))
        start_pending = true;
    stick_detail::read_radians(node, "tilt_angle", tilt_angle);
    stick_detail::read_flag(node, "absolute", absolute);
    stick_detail::read_radians(node, "min_rotation", min_rotation);
    stick_detail::read_radians(node, "max_rotation", max_rotation);
    stick_detail::read_radians(node, "min_tilt", min_tilt);
    stick_detail::read_radians(node, "max_tilt", max_tilt);
    stick_detail::read_flag(node, "get_last_angle", get_last_angle);
}

kvl::Vector3 StickRotationTiltController::apply(const kvl::Vector3& current, float dt) {
    const kvl::Vector3 centre = reference().translation();
    kvl::Polar p;
    kvl::rect_to_polar(p, stick_detail::into_frame(reference_frame, current - centre), kvl::Vector3());
    const float forward = stick_detail::azimuth_of(stick_detail::into_frame(reference_frame, reference().row(1)));
    if (start_pending) {
        rotation_angle += forward;
        start_pending = false;
    }
    float e = p.pitch;
    if (absolute) {
        if (stick_detail::is_set(rotation_angle))
            p.spin = rotation_angle;
        if (stick_detail::is_set(tilt_angle))
            e = tilt_angle;
    }
    e -= stick_y * tilt_speed * dt * DEGREES_TO_RADIANS;
    p.spin -= rotation_speed * DEGREES_TO_RADIANS * stick_x * dt;
    p.spin = stick_detail::limit_azimuth(p.spin, forward, min_rotation, max_rotation);
    if (e > max_tilt)
        e = max_tilt;
    else if (e < min_tilt)
        e = min_tilt;
    tilt_angle = e;
    rotation_angle = p.spin;
    p.pitch = e;
    kvl::Vector3 local;
    kvl::polar_to_rect(local, p, kvl::Vector3());
    return rotate_by_frame(reference_frame, local) + centre;
}

void StickRotationTiltController::activate() {
    stick_x = stick_y = 0.0f;
    if (get_last_angle) {
        rotation_angle = UNSET_ANGLE;
        start_pending = false;
    }
}

void StickRotationTiltController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    const std::string name = parameter.c_str();
    auto degrees = [&] { return parameter_number(L, index) * DEGREES_TO_RADIANS; };
    if (name == "rotation_speed") {
        rotation_speed = parameter_number(L, index);
    } else if (name == "tilt_speed") {
        tilt_speed = parameter_number(L, index);
    } else if (name == "rotation_angle") {
        const float _phi = degrees();
        if (!kvl::nice(_phi))
            kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "nice(_phi)", std::string());
        rotation_angle = _phi;
    } else if (name == "tilt_angle") {
        tilt_angle = degrees();
    } else if (name == "min_tilt") {
        min_tilt = degrees();
    } else if (name == "max_tilt") {
        max_tilt = degrees();
    } else if (name == "min_rotation") {
        min_rotation = degrees();
    } else if (name == "max_rotation") {
        max_rotation = degrees();
    } else if (name == "absolute") {
        absolute = parameter_number(L, index) != 0.0f;
    } else if (name == "reference_frame") {
        reference_frame = kvl::script::values::value_copy_of<kvl::ScriptGQuat>(L, index).to_matrix();
    }
}

kvl::Variant StickRotationTiltController::get_parameter(kvl::idstring parameter) const {
    const std::string name = parameter.c_str();
    auto degrees = [](float radians) { return kvl::Variant(radians * stick_detail::RADIANS_TO_DEGREES); };
    if (name == "rotation_speed")
        return kvl::Variant(rotation_speed);
    if (name == "tilt_speed")
        return kvl::Variant(tilt_speed);
    if (name == "rotation_angle")
        return degrees(stick_detail::is_set(rotation_angle) ? rotation_angle : 0.0f);
    if (name == "tilt_angle")
        return degrees(stick_detail::is_set(tilt_angle) ? tilt_angle : 0.0f);
    if (name == "min_tilt")
        return degrees(min_tilt);
    if (name == "max_tilt")
        return degrees(max_tilt);
    if (name == "min_rotation")
        return degrees(min_rotation);
    if (name == "max_rotation")
        return degrees(max_rotation);
    if (name == "reference_frame")
        return kvl::Variant(kvl::ScriptGQuat(kvl::GQuat::from_matrix(reference_frame)));
    return kvl::Variant();
}

} // namespace target_camera
