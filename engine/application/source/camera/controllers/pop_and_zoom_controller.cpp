// "pop_and_zoom": every hit of a cast towards the camera and of one back
// from it; an obstacle pops the camera unless it is a mid-sized object that
// is neither a triangle mesh nor marked "camera_thick".
#include "camera/camera_physics.h"
#include "camera/controllers/pop_controllers.h"

#include "physics/bodies/body.h"
#include "physics/bodies/body_template.h"

#include "platform/physics/nx_shapes.h"

#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>

namespace target_camera {

namespace pop_and_zoom_detail {

const kvl::idstring& key(int which) {
    static const kvl::idstring keys[] = {kvl::idstring("indent"), kvl::idstring("extra_cast"), kvl::idstring("min_r"),
                                         kvl::idstring("ignore_object_thickness"), kvl::idstring("zoomed")};
    return keys[which];
}
enum { INDENT, EXTRA_CAST, MIN_R, IGNORE_THICKNESS, ZOOMED };

const RaycastHit* first_on(const std::vector<RaycastHit>& hits, const ps3_name_collision::Body* body) {
    for (const RaycastHit& hit : hits)
        if (hit.body == body)
            return &hit;
    return nullptr;
}

bool camera_thick(const ps3_name_collision::Body* body) {
    return body && (body->body_template().flags & body_flags::CAMERA_THICK) != 0;
}

} // namespace pop_and_zoom_detail

void PopAndZoomController::configure(const kvl::XMLNode& node) {
    using namespace pop_and_zoom_detail;
    Controller::configure(node);
    node.get_float_parameter(key(INDENT), indent);
    node.get_float_parameter(key(EXTRA_CAST), extra_cast);
    node.get_float_parameter(key(MIN_R), min_r);
    node.get_float_parameter(key(IGNORE_THICKNESS), ignore_object_thickness);
}

kvl::Vector3 PopAndZoomController::apply(const kvl::Vector3& current, float) {
    using namespace pop_and_zoom_detail;
    const kvl::Vector3 r = reference().translation();
    const kvl::Vector3 v = current - r;
    const float length = v.length();
    const kvl::Vector3 d = length != 0.0f ? v / length : v;
    const float reach = length + extra_cast + indent;

    RaycastQuery query;
    query._ray_types = camera_ray_types();
    query._sphere_cast_radius = 15.0f;
    const std::vector<RaycastHit> forward = camera_cast_all(query, r, r + d * reach);
    if (forward.empty())
        return current;
    const std::vector<RaycastHit> backward = camera_cast_all(query, current, current - d * reach);

    kvl::Vector3 result = current;
    for (const RaycastHit& hit : forward) {
        const kvl::Vector3 popped = r + d * std::max(hit.fraction * reach - indent, min_r);
        if (camera_thick(hit.body)) {
            result = popped;
            break;
        }
        const RaycastHit* back = first_on(backward, hit.body);
        if (!back) {
            result = popped;
            break;
        }
        // The line of sight inside the obstacle.
        const float thickness = length - (hit.fraction + back->fraction) * reach;
        if (thickness < min_thickness || thickness > ignore_object_thickness ||
            (hit.shape && hit.shape->getType() == NX_SHAPE_MESH)) {
            result = popped;
            break;
        }
    }

    const float e = (r - result).length();
    zoomed = last_distance > 0.0f ? last_distance - e : 0.0f;
    last_distance = e;
    return result;
}

void PopAndZoomController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    using namespace pop_and_zoom_detail;
    if (parameter == key(INDENT))
        indent = parameter_number(L, index);
    else if (parameter == key(EXTRA_CAST))
        extra_cast = parameter_number(L, index);
    else if (parameter == key(MIN_R))
        min_r = parameter_number(L, index);
    else if (parameter == key(IGNORE_THICKNESS))
        ignore_object_thickness = parameter_number(L, index);
}

kvl::Variant PopAndZoomController::get_parameter(kvl::idstring parameter) const {
    return parameter == pop_and_zoom_detail::key(pop_and_zoom_detail::ZOOMED) ? kvl::Variant(zoomed) : kvl::Variant();
}

} // namespace target_camera
