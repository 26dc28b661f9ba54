#include "korvelx/render/simple_viewport.h"

#include "korvelx/scene/camera.h"

namespace kvl {

SimpleViewPort::SimpleViewPort()
    : _render_rectangle_view(threaded_rendering() ? &_render_rectangle : &_rectangle),
      _render_camera_view(threaded_rendering() ? &_render_camera : &_camera) {}

void SimpleViewPort::freeze(uint32_t flags) {
    (void)flags;
    _render_rectangle = _rectangle;
    _render_camera = _camera;
}

Camera* SimpleViewPort::camera() const { return _camera.get(); }

Camera* SimpleViewPort::render_camera() const { return _render_camera_view->get(); }

void SimpleViewPort::set_camera(Camera* camera) {
    // Viewports set their camera every frame; only a change needs a freeze.
    // A camera deleted since reads as none, so a new one at its address is
    // a change.
    if (camera == _camera.get())
        return;
    _camera.set(camera);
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
