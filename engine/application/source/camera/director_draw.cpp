// The director's debug drawing: a box round the engine camera it writes,
// pointing the way it looks, and a line to the current camera's target.
#include "camera/director.h"

#include "application/application.h"
#include "camera/target/target_camera_controller.h"

#include "korvelx/drawing/line_object3d.h"

namespace {
namespace director_draw_detail {

constexpr uint32_t BOX_COLOUR = 0xFFFFFF00;
// Corner bits: 1 right, 2 up, 4 back face.
constexpr int BOX_EDGES[12][2] = {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 5}, {2, 3},
                                  {2, 6}, {3, 7}, {4, 5}, {4, 6}, {5, 7}, {6, 7}};

} // namespace director_draw_detail
} // namespace

void Director::debug_draw() {
    using namespace director_draw_detail;
    if (!_show_camera) {
        Application* application = Application::instance();
        if (!application)
            return;
        _show_camera = application->debug_flag(kvl::idstring("show_camera"));
        _show_camera_controller = application->debug_flag(kvl::idstring("show_camera_controller"));
    }
    kvl::Camera* camera = _binding.camera.get();
    kvl::LineObject3D* lines = target_camera::debug_lines();
    if (!(*_show_camera || *_show_camera_controller) || !camera || !lines)
        return;
    const kvl::Matrix4& world = camera->world_transform();
    const kvl::Vector3 right = world.row(0), forward = world.row(1), up = world.row(2), position = world.row(3);
    kvl::Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        const bool back = (i & 4) != 0;
        const float half = back ? 15.0f : 10.0f;
        corners[i] = position + forward * (back ? -25.0f : 25.0f) + right * ((i & 1) ? half : -half) +
                     up * ((i & 2) ? half : -half);
    }
    for (const auto& edge : BOX_EDGES)
        lines->add_line(corners[edge[0]], corners[edge[1]], BOX_COLOUR);
    if (_current) {
        lines->add_line(position, _current->_cv.target, BOX_COLOUR);
        _current->debug_draw();
    }
}
