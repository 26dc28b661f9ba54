#include "camera/controllers/camera_controller.h"

#include "korvelx/utility/xml/xml_node.h"

void CameraController::configure(const kvl::XMLNode& node) {
    static const kvl::idstring NAME("name");
    _name = node.parameter_or_default(NAME, std::string());
}

kvl::Vector3 CameraController::forward() const { return kvl::normalized_or_zero(_cv.target - _cv.camera); }

kvl::Vector3 CameraController::right() const { return kvl::cross(forward(), _cv.up); }
