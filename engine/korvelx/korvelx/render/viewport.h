#pragma once
// ViewPort: a renderable that draws a list of other renderables through one
// camera. Nested viewports in the list draw first, each given the list of
// the topmost viewport above it; then the other entries draw with this
// viewport's camera and the viewport itself current in the rendering
// environment, which is put back afterwards. Drawing runs on the render
// thread; the list is read there as it is, the camera through render_camera.
#include "korvelx/render/render_state_object.h"
#include "korvelx/scene/renderable_object3d.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Camera;
class RenderDevice;

class ViewPort : public Renderable, public RenderStateObject {
public:
    static constexpr uint32_t TYPE_ID = 0x1BE11944;

    ViewPort() = default;
    ViewPort(const ViewPort&) = delete;
    ViewPort& operator=(const ViewPort&) = delete;
    ~ViewPort() override = default;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || Renderable::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }
    // Fails a check on a device that draws atoms as they come: the list's
    // order is only kept by a device that sorts.
    void render(RenderDevice& device) override;
    // Appends to the list (not owned; drawn in list order).
    virtual void add_renderable(Renderable* renderable);
    // Stores the viewport that draws this one as a nested viewport and
    // empties the list, which that viewport then fills again.
    virtual void set_parent(ViewPort* parent);
    virtual Camera* camera() const = 0;
    // The camera drawing goes through: a copy kept for the render thread
    // where the camera changes on the main thread.
    virtual Camera* render_camera() const { return camera(); }

    const std::vector<Renderable*>& renderables() const { return _renderables; }
    ViewPort* parent() const { return _parent; }
    // The last viewport reached from this one by parent links. Two nested
    // viewports in one list link each other, so the walk stops at a
    // viewport it has already passed.
    ViewPort* topmost();

private:
    std::vector<Renderable*> _renderables;
    ViewPort* _parent = nullptr;
};

} // namespace kvl
