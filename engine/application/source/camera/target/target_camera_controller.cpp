#include "camera/target/target_camera_controller.h"

#include "korvelx/korvel.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_node.h"

namespace target_camera {

void Controller::configure(const kvl::XMLNode& node) {
    static const kvl::idstring NAME("name"), TYPE("type"), TRACK_TARGET("track_target"), REF_OBJECT("ref_object");
    // Unnamed controllers answer to their kind: two of one kind share a name.
    _name = node.has_parameter(NAME) ? node.parameter_id_or_default(NAME, kvl::idstring())
                                     : node.parameter_id_or_default(TYPE, kvl::idstring());
    node.get_bool_parameter(TRACK_TARGET, _track_target);
    int ref_object = _ref_object;
    if (node.get_int_parameter(REF_OBJECT, ref_object))
        _ref_object = ref_object;
}

kvl::Vector3 Controller::apply_up(const kvl::Vector3& current, float) { return current; }

void Controller::prepare(const kvl::Matrix4& own_frame, const kvl::Matrix4& other_frame,
                         const std::vector<kvl::Matrix4>& ref_matrices, const CameraVectors& previous,
                         const kvl::Vector3& initial) {
    _own_frame = &own_frame;
    _other_frame = &other_frame;
    if (_ref_object < 0) {
        _reference = _track_target ? &other_frame : &own_frame;
    } else if (static_cast<size_t>(_ref_object) >= ref_matrices.size()) {
        kvl::log_err << "[TargetCamera] Ref object out of range in controller " << name().c_str() << std::endl;
        _reference = &own_frame;
    } else {
        _reference = &ref_matrices[static_cast<size_t>(_ref_object)];
    }
    _previous = &previous;
    _initial = &initial;
}

kvl::Vector3 rotate_by_frame(const kvl::Matrix4& frame, const kvl::Vector3& v) {
    return frame.row(0) * v.x + frame.row(1) * v.y + frame.row(2) * v.z;
}

kvl::Vector3 Controller::rotate_by_reference(const kvl::Vector3& v) const { return rotate_by_frame(*_reference, v); }

kvl::LineObject3D* debug_lines() { return kvl::Korvel::line_object(kvl::Korvel::LINES_NORMAL); }

} // namespace target_camera
