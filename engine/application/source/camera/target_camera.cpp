#include "camera/target_camera.h"

#include "camera/camera_database.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "korvelx/utility/xml/xml_node.h"

#include <cstdio>

namespace {

// "%f %f %f": components that do not parse keep what they held.
void read_vector_attribute(const kvl::XMLNode& node, const char* key, kvl::Vector3& value) {
    const kvl::idstring id(key);
    if (!node.has_parameter(id))
        return;
    float parsed[3] = {value.x, value.y, value.z};
    std::sscanf(node.parameter_or_default(id, std::string()).c_str(), "%f %f %f", &parsed[0], &parsed[1], &parsed[2]);
    value = {parsed[0], parsed[1], parsed[2]};
}

} // namespace

void target_camera::ControllerSet::configure(const kvl::XMLNode& node) {
    static const kvl::idstring CONTROLLER("controller");
    read_vector_attribute(node, "local_offset", local_offset);
    read_vector_attribute(node, "world_offset", world_offset);
    for (const kvl::XMLNode* child : node.child_list())
        if (child->kind() == kvl::XMLNode::ELEMENT && child->name() == CONTROLLER)
            kvl::log_err << "[TargetCamera] Unknown controller type in xml file." << std::endl;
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

TargetCamera::TargetCamera(const CameraCreationRecord& record, const TargetCameraInfo& definition)
    : ScriptReference(record),
      _info(definition),
      _generation(camera_database().generation()),
      _timer(&kvl::TimerManager::instance()->main()) {}

void TargetCamera::reload_definition() {
    const int32_t generation = camera_database().generation();
    if (generation == _generation)
        return;
    if (camera_database().type_of(_info.name) == TYPE_ID)
        if (const auto* stored = dynamic_cast<const TargetCameraInfo*>(camera_database().find(_info.name)))
            _info = *stored;
    _generation = generation;
}

void TargetCamera::update() {
    reload_definition();
    _previous_cv = _cv;
    // Without controllers the snap and follow passes hand back the running
    // values: the eye and the look-at point stay where the director put them.
    _cut_pending = false;
    _cv.up = _default_up;
}
