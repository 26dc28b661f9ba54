#include "korvelx/render/simple_viewport.h"

namespace kvl {

SimpleViewPort::SimpleViewPort()
    : _render_rectangle_view(threaded_rendering() ? &_render_rectangle : &_rectangle),
      _render_camera_view(threaded_rendering() ? &_render_camera : &_camera) {}

void SimpleViewPort::freeze(uint32_t flags) {
    (void)flags;
    _render_rectangle = _rectangle;
    _render_camera = _camera;
}

void SimpleViewPort::set_camera(Camera* camera) {
    // Viewports set their camera every frame; only a change needs a freeze.
    if (camera == _camera)
        return;
    _camera = camera;
    schedule_render_state(FREEZE_CAMERA);
}

void SimpleViewPort::set_rectangle(const RelativeViewport& rectangle) {
    _rectangle = rectangle;
    schedule_render_state(FREEZE_RECTANGLE);
}

void SimpleViewPort::render(RenderDevice& device) {
    // A copy: the device answers with the rectangle it stores, which the
    // next call overwrites. A device without a rectangle gets none back.
    const RelativeViewport* current = device.viewport();
    const bool had_rectangle = current != nullptr;
    const RelativeViewport saved = had_rectangle ? *current : RelativeViewport{};
    device.set_viewport(render_rectangle());
    // The device's rectangle comes back also when drawing fails.
    try {
        ViewPort::render(device);
    } catch (...) {
        if (had_rectangle)
            device.set_viewport(saved);
        throw;
    }
    if (had_rectangle)
        device.set_viewport(saved);
}

} // namespace kvl
