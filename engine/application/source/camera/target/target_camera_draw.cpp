// The target camera's debug drawing: where it follows, what it computed and
// each enabled controller's own shapes.
#include "camera/target/target_camera.h"

#include "korvelx/drawing/line_object3d.h"

#include <cmath>

namespace {
namespace target_camera_draw {

constexpr uint32_t TARGET_COLOUR = 0xFF00FF00;
constexpr uint32_t CAMERA_COLOUR = 0xFFFF0000;
constexpr uint32_t SHARED_COLOUR = 0x0FFFFFFF;
constexpr uint32_t TARGET_CONTROLLER_COLOUR = 0xFF336633;
constexpr uint32_t CAMERA_CONTROLLER_COLOUR = 0xFF663333;

bool frames_apart(const kvl::Vector3& a, const kvl::Vector3& b) {
    return std::fabs(a.x - b.x) > 0.1f || std::fabs(a.y - b.y) > 0.1f || std::fabs(a.z - b.z) > 0.1f;
}

} // namespace target_camera_draw
} // namespace

void TargetCamera::debug_draw() {
    using namespace target_camera_draw;
    kvl::LineObject3D* lines = target_camera::debug_lines();
    if (!lines || !_target_object.has_transform() || !_camera_object.has_transform())
        return;
    const kvl::Matrix4 target_frame = _info.target.own_frame(_target_object.transform());
    const kvl::Matrix4 camera_frame = _info.camera.own_frame(_camera_object.transform());
    const kvl::Vector3 target_point = target_frame.translation();
    const kvl::Vector3 camera_point = camera_frame.translation();
    if (frames_apart(target_point, camera_point)) {
        lines->add_sphere(target_point, 10.0f, TARGET_COLOUR, 20, 2);
        lines->add_sphere(camera_point, 10.0f, CAMERA_COLOUR, 20, 2);
    } else {
        lines->add_sphere(target_point, 10.0f, SHARED_COLOUR, 20, 2);
    }
    lines->add_line(target_point, _cv.target, TARGET_COLOUR);
    lines->add_line(camera_point, _cv.camera, CAMERA_COLOUR);
    for (auto& controller : _info.target.controllers)
        if (controller->_enabled)
            controller->debug_draw(target_frame, target_frame, TARGET_CONTROLLER_COLOUR);
    for (auto& controller : _info.camera.controllers)
        if (controller->_enabled)
            controller->debug_draw(camera_frame, target_frame, CAMERA_CONTROLLER_COLOUR);
}
