// The placement kinds that read the reference's axes: object_rotation and
// up_vector.
#include "camera/controllers/placement_controllers.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_node.h"

namespace target_camera {

namespace axis_detail {

const kvl::idstring& axis_distance_key() {
    static const kvl::idstring key("distance");
    return key;
}

} // namespace axis_detail

void ObjectRotationController::configure(const kvl::XMLNode& node) {
    static const kvl::idstring FORWARD("forward"), UP("up");
    Controller::configure(node);
    forward_axis = node.parameter_id_or_default(FORWARD, forward_axis);
    up_axis = node.parameter_id_or_default(UP, up_axis);
    node.get_float_parameter(axis_detail::axis_distance_key(), distance);
}

kvl::Vector3 ObjectRotationController::axis(kvl::idstring name) const {
    static const kvl::idstring X("x"), MINUS_X("-x"), Y("y"), MINUS_Y("-y"), Z("z"), MINUS_Z("-z");
    const kvl::Matrix4& frame = reference();
    if (name == X)
        return frame.row(0);
    if (name == MINUS_X)
        return -frame.row(0);
    if (name == Y)
        return frame.row(1);
    if (name == MINUS_Y)
        return -frame.row(1);
    if (name == Z)
        return frame.row(2);
    if (name == MINUS_Z)
        return -frame.row(2);
    kvl::log_err << "[Camera] Unknown axis reference " << name.c_str() << std::endl;
    return kvl::Vector3();
}

kvl::Vector3 ObjectRotationController::apply(const kvl::Vector3&, float) {
    return reference().translation() + axis(forward_axis) * distance;
}

kvl::Vector3 ObjectRotationController::apply_up(const kvl::Vector3&, float) { return axis(up_axis); }

void ObjectRotationController::set_parameter(kvl::idstring parameter, lua_State* L, int index) {
    if (parameter == axis_detail::axis_distance_key())
        distance = parameter_number(L, index);
}

kvl::Vector3 UpVectorController::apply(const kvl::Vector3& current, float) { return current; }

kvl::Vector3 UpVectorController::apply_up(const kvl::Vector3&, float) { return reference().row(2); }

} // namespace target_camera
