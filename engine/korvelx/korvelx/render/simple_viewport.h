#pragma once
// SimpleViewPort: a viewport with a camera and a rectangle of the render
// target. Drawing sets the rectangle on the device around the viewport's
// drawing and puts the device's own back afterwards. The rectangle and the
// camera change on the main thread; under threaded rendering the render
// thread reads copies that a freeze brings up to date. Scripts may delete
// the camera at any time, so it is held weakly: a viewport whose camera is
// gone has none and draws nothing through it.
#include "korvelx/render/render_device.h"
#include "korvelx/render/viewport.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>

namespace kvl {

class SimpleViewPort : public ViewPort {
public:
    static constexpr uint32_t TYPE_ID = 0x30F04264;
    // The freeze flag a rectangle change is scheduled with.
    static constexpr uint32_t FREEZE_RECTANGLE = 2;
    static constexpr uint32_t FREEZE_CAMERA = 4;

    SimpleViewPort();

    bool is_a(uint32_t id) const override { return id == TYPE_ID || ViewPort::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    void render(RenderDevice& device) override;
    Camera* camera() const override;
    Camera* render_camera() const override;
    // Copies the rectangle and the camera into their render copies, whatever the flags.
    void freeze(uint32_t flags) override;

    // Stores the camera and, when it changed, schedules it for the render copy.
    void set_camera(Camera* camera);
    // Stores the rectangle and schedules it for the render copy.
    void set_rectangle(const RelativeViewport& rectangle);
    const RelativeViewport& rectangle() const { return _rectangle; }
    // The rectangle drawing uses: the render copy under threaded rendering
    // (as chosen at construction), else the live one.
    const RelativeViewport& render_rectangle() const { return *_render_rectangle_view; }

private:
    RelativeViewport _rectangle;
    RelativeViewport _render_rectangle;
    const RelativeViewport* _render_rectangle_view;
    WeakPointer<Camera> _camera;
    WeakPointer<Camera> _render_camera;
    const WeakPointer<Camera>* _render_camera_view;
};

} // namespace kvl
