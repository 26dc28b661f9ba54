// "pop": one thick cast from the reference towards the camera.
#include "camera/camera_physics.h"
#include "camera/controllers/pop_controllers.h"

#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>

namespace target_camera {

namespace pop_detail {

const kvl::idstring& indent_key() {
    static const kvl::idstring key("indent");
    return key;
}
const kvl::idstring& extra_cast_key() {
    static const kvl::idstring key("extra_cast");
    return key;
}
const kvl::idstring& min_r_key() {
    static const kvl::idstring key("min_r");
    return key;
}

} // namespace pop_detail

void PopController::configure(const kvl::XMLNode& node) {
    Controller::configure(node);
    node.get_float_parameter(pop_detail::indent_key(), indent);
    node.get_float_parameter(pop_detail::extra_cast_key(), extra_cast);
    node.get_float_parameter(pop_detail::min_r_key(), min_r);
}

kvl::Vector3 PopController::apply(const kvl::Vector3& current, float) {
    const kvl::Vector3 r = reference().translation();
    const kvl::Vector3 v = current - r;
    const float length = v.length();
    const kvl::Vector3 d = length != 0.0f ? v / length : v;
    const float reach = length + extra_cast + indent;

    RaycastQuery query;
    query._ray_types = camera_ray_types();
    query._sphere_cast_radius = 15.0f;
    query._label = "TargetCamera::PopController";
    const RaycastHit hit = query.cast(r, r + d * reach);
    const float f = hit.hit ? hit.fraction : 1.0f;
    const float free = f * reach - indent;
    if (length < free)
        return current;
    return r + d * std::max(free, min_r);
}

void PopController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == pop_detail::indent_key())
        indent = parameter_number(L, index);
    else if (parameter == pop_detail::extra_cast_key())
        extra_cast = parameter_number(L, index);
    else if (parameter == pop_detail::min_r_key())
        min_r = parameter_number(L, index);
}

} // namespace target_camera
