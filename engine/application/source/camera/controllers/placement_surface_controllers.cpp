// The placement kinds that hold the running value on a surface: the
// cylinder round an axis and the plane.
#include "camera/controllers/placement_controllers.h"

#include "camera/camera_xml.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/utility/xml/xml_node.h"

#include <cmath>

namespace target_camera {

namespace surface_detail {

const kvl::idstring& radius_key() {
    static const kvl::idstring key("radius");
    return key;
}
const kvl::idstring& dir_key() {
    static const kvl::idstring key("dir");
    return key;
}
const kvl::idstring& local_dir_key() {
    static const kvl::idstring key("local_dir");
    return key;
}
const kvl::idstring& normal_key() {
    static const kvl::idstring key("normal");
    return key;
}
const kvl::idstring& local_normal_key() {
    static const kvl::idstring key("local_normal");
    return key;
}
const kvl::idstring& offset_key() {
    static const kvl::idstring key("offset");
    return key;
}
const kvl::idstring& local_offset_key() {
    static const kvl::idstring key("local_offset");
    return key;
}

// A unit vector perpendicular to a: zero where a's smallest component is
// (x before y on a tie; z only when strictly smaller), the other two taken
// from a crosswise.
kvl::Vector3 cylinder_perpendicular(const kvl::Vector3& a) {
    const float c[3] = {a.x, a.y, a.z};
    int k = std::fabs(c[1]) < std::fabs(c[0]) ? 1 : 0;
    if (std::fabs(c[2]) < std::fabs(c[k]))
        k = 2;
    const int i = k == 0 ? 1 : 0;
    const int j = k == 2 ? 1 : 2;
    float p[3] = {0.0f, 0.0f, 0.0f};
    p[i] = c[j];
    p[j] = -c[i];
    return kvl::normalized_or_zero({p[0], p[1], p[2]});
}

} // namespace surface_detail

void CylinderController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    node.get_float_parameter(surface_detail::radius_key(), radius);
    camera_xml::read_vector(node, "dir", dir);
    local = camera_xml::read_vector(node, "local_dir", dir);
}

kvl::Vector3 CylinderController::axis(const kvl::Matrix4& frame) const {
    return local ? rotate_by_frame(frame, dir) : dir;
}

kvl::Vector3 CylinderController::apply(const kvl::Vector3& current, float) {
    // The axis is used as given: a longer one scales the axial part.
    const kvl::Vector3 a = axis(reference());
    const kvl::Vector3 r = reference().translation();
    const kvl::Vector3 v = current - r;
    const float h = kvl::dot(a, v);
    kvl::Vector3 w = v - a * h;
    if (w.lensqr() > 0.0f)
        w = kvl::normalized_or_zero(w) * radius;
    else
        w = surface_detail::cylinder_perpendicular(a) * radius;
    return r + a * h + w;
}

void CylinderController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == surface_detail::radius_key()) {
        radius = parameter_number(L, index);
    } else if (parameter == surface_detail::dir_key()) {
        if (parameter_vector(L, index, dir))
            local = false;
    } else if (parameter == surface_detail::local_dir_key()) {
        if (parameter_vector(L, index, dir))
            local = true;
    }
}

void CylinderController::debug_draw(const kvl::Matrix4& own, const kvl::Matrix4& other, uint32_t colour) {
    kvl::LineObject3D* lines = debug_lines();
    if (!lines)
        return;
    const kvl::Matrix4& frame = _track_target ? other : own;
    const kvl::Vector3 a = axis(frame);
    const kvl::Vector3 t = frame.translation();
    lines->add_cylinder(t - a * 200.0f, t + a * 200.0f, radius, colour, 20, 4, 10);
}

void PlaneController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    camera_xml::read_vector(node, "normal", normal);
    local_normal = camera_xml::read_vector(node, "local_normal", normal);
    camera_xml::read_vector(node, "offset", offset);
    camera_xml::read_vector(node, "local_offset", local_offset);
}

kvl::Vector3 PlaneController::plane_normal(const kvl::Matrix4& frame) const {
    return local_normal ? rotate_by_frame(frame, normal) : normal;
}

kvl::Vector3 PlaneController::plane_point(const kvl::Matrix4& frame) const {
    return frame.translation() + offset + rotate_by_frame(frame, local_offset);
}

kvl::Vector3 PlaneController::apply(const kvl::Vector3& current, float) {
    // The normal is used as given: a longer one moves the point further.
    const kvl::Vector3 n = plane_normal(reference());
    return current - n * kvl::dot(current - plane_point(reference()), n);
}

void PlaneController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == surface_detail::normal_key()) {
        if (parameter_vector(L, index, normal))
            local_normal = false;
    } else if (parameter == surface_detail::local_normal_key()) {
        if (parameter_vector(L, index, normal))
            local_normal = true;
    } else if (parameter == surface_detail::offset_key()) {
        parameter_vector(L, index, offset);
    } else if (parameter == surface_detail::local_offset_key()) {
        parameter_vector(L, index, local_offset);
    }
}

void PlaneController::debug_draw(const kvl::Matrix4& own, const kvl::Matrix4& other, uint32_t colour) {
    kvl::LineObject3D* lines = debug_lines();
    if (!lines)
        return;
    const kvl::Matrix4& frame = _track_target ? other : own;
    const kvl::Vector3 n = plane_normal(frame);
    const kvl::Vector3 p0 = plane_point(frame);
    // A grid of 11 lines each way and the normal.
    lines->add_plane(p0, n, 400.0f, colour, 10);
    lines->add_line(p0, p0 + kvl::normalized_or_zero(n) * 400.0f, colour);
}

} // namespace target_camera
