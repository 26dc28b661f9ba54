#include "camera/target/target_camera_info.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_node.h"

void CameraControllerInfo::set_parameter(kvl::idstring controller, kvl::idstring parameter, lua_State* L,
                                         int index) {
    target.set_parameter(controller, parameter, L, index);
    camera.set_parameter(controller, parameter, L, index);
}

kvl::Variant CameraControllerInfo::get_parameter(kvl::idstring controller, kvl::idstring parameter) const {
    for (const target_camera::ControllerSet* set : {&target, &camera})
        for (const auto& c : set->controllers)
            if (c->name() == controller) {
                kvl::Variant value = c->get_parameter(parameter);
                if (!value.is_nil())
                    return value;
            }
    return kvl::Variant();
}

target_camera::Controller* CameraControllerInfo::find_controller(kvl::idstring controller) {
    for (target_camera::ControllerSet* set : {&target, &camera})
        for (const auto& c : set->controllers)
            if (c->name() == controller)
                return c.get();
    return nullptr;
}

void CameraControllerInfo::set_interpolation(kvl::idstring controller, int32_t interpolation) {
    for (target_camera::ControllerSet* set : {&target, &camera})
        for (const auto& c : set->controllers)
            if (c->name() == controller)
                c->_interpolation = interpolation;
}

void TargetCameraInfo::configure(const kvl::XMLNode& node) {
    static const kvl::idstring NAME("name"), CAMERA("camera"), TARGET("target");
    if (node.has_parameter(NAME))
        name = node.parameter_id_or_default(NAME, kvl::idstring());
    for (const kvl::XMLNode* child : node.child_list()) {
        const kvl::idstring tag = child->name();
        if (child->kind() == kvl::XMLNode::ELEMENT && tag == CAMERA)
            camera.configure(*child);
        else if (child->kind() == kvl::XMLNode::ELEMENT && tag == TARGET)
            target.configure(*child);
        else
            kvl::log_err << "[camera_xml] Unknown subnode " << tag.c_str() << std::endl;
    }
}
