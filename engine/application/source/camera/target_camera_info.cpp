#include "camera/target_camera_info.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_node.h"

void CameraControllerInfo::set_parameter(kvl::idstring controller, kvl::idstring parameter, lua_State* L,
                                         int index) {
    target.set_parameter(controller, parameter, L, index);
    camera.set_parameter(controller, parameter, L, index);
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
