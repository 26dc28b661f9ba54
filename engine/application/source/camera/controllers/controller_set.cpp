#include "camera/controllers/controller_set.h"

#include "camera/camera_xml.h"
#include "camera/controllers/controller_kinds.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_node.h"

namespace target_camera {

ControllerSet::ControllerSet(const ControllerSet& other) { *this = other; }

ControllerSet& ControllerSet::operator=(const ControllerSet& other) {
    if (this == &other)
        return *this;
    clear();
    local_offset = other.local_offset;
    world_offset = other.world_offset;
    for (size_t i = 0; i < other.controllers.size(); ++i)
        append(other.controllers[i]->clone(), std::make_unique<Blend>(*other.blends[i]));
    return *this;
}

ControllerSet::~ControllerSet() = default;

void ControllerSet::clear() {
    controllers.clear();
    blends.clear();
    _uses_last_angle_known = false;
}

void ControllerSet::append(std::unique_ptr<Controller> controller, std::unique_ptr<Blend> blend) {
    controllers.push_back(std::move(controller));
    blends.push_back(std::move(blend));
    _uses_last_angle_known = false;
}

void ControllerSet::configure(const kvl::XMLNode& node) {
    static const kvl::idstring CONTROLLER("controller"), TYPE("type");
    camera_xml::read_vector(node, "local_offset", local_offset);
    camera_xml::read_vector(node, "world_offset", world_offset);
    for (const kvl::XMLNode* child : node.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT || child->name() != CONTROLLER)
            continue;
        std::unique_ptr<Controller> controller = make_controller(child->parameter_id_or_default(TYPE, kvl::idstring()));
        if (!controller) {
            kvl::log_err << "[TargetCamera] Unknown controller type in xml file." << std::endl;
            continue;
        }
        controller->configure(*child);
        auto blend = std::make_unique<Blend>();
        blend->configure(*child);
        append(std::move(controller), std::move(blend));
    }
}

bool ControllerSet::uses_last_angle() const {
    if (!_uses_last_angle_known) {
        _uses_last_angle = false;
        for (const auto& controller : controllers)
            _uses_last_angle = _uses_last_angle || controller->uses_last_angle();
        _uses_last_angle_known = true;
    }
    return _uses_last_angle;
}

kvl::Matrix4 ControllerSet::own_frame(const kvl::Matrix4& m) const {
    kvl::Matrix4 frame = m;
    frame.set_row(3, m.row(0) * local_offset.x + m.row(1) * local_offset.y + m.row(2) * local_offset.z + m.row(3) +
                         world_offset);
    return frame;
}

void ControllerSet::set_parameter(kvl::idstring controller, kvl::idstring parameter, lua_State* L, int index) {
    for (size_t i = 0; i < controllers.size(); ++i) {
        if (controllers[i]->name() != controller)
            continue;
        controllers[i]->set_parameter(parameter, L, index);
        blends[i]->set_parameter(parameter, L, index);
    }
}

} // namespace target_camera
