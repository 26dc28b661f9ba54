#include "korvelx/render/viewport.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/rendering_environment_state.h"
#include "korvelx/utility/error.h"

#include <algorithm>

namespace kvl {

namespace {

constexpr const char* viewport_check_source = "viewport";

// Makes the viewport's camera and the viewport current for the scope and
// puts back what was current before, also when drawing throws.
class ViewPortScope {
public:
    ViewPortScope(ViewPort& viewport) {
        _saved.capture();
        // Read once: the whole scope draws through the same camera.
        Camera* camera = viewport.render_camera();
        if (RenderingEnvironment* environment = RenderingEnvironment::instance()) {
            environment->camera = camera;
            environment->viewport = &viewport;
        }
        // Models read the camera they are drawn through here.
        ModelRenderContext& models = model_render_context();
        _saved_model_camera = models.camera;
        models.camera = camera;
        // Shader parameters read the rendered camera's matrices.
        _saved_rendered_camera = rendered_camera();
        if (camera)
            rendered_camera() = {camera->render_world_transform(), camera->render_view(), camera->render_projection()};
    }
    ~ViewPortScope() {
        rendered_camera() = _saved_rendered_camera;
        model_render_context().camera = _saved_model_camera;
        _saved.apply();
    }
    ViewPortScope(const ViewPortScope&) = delete;
    ViewPortScope& operator=(const ViewPortScope&) = delete;

private:
    RenderingEnvironmentState _saved;
    const Camera* _saved_model_camera = nullptr;
    RenderedCamera _saved_rendered_camera;
};

} // namespace

void ViewPort::add_renderable(Renderable* renderable) { _renderables.push_back(renderable); }

void ViewPort::set_parent(ViewPort* parent) {
    _parent = parent;
    _renderables.clear();
}

ViewPort* ViewPort::topmost() {
    std::vector<const ViewPort*> passed{this};
    ViewPort* top = this;
    while (top->_parent && std::find(passed.begin(), passed.end(), top->_parent) == passed.end()) {
        top = top->_parent;
        passed.push_back(top);
    }
    return top;
}

void ViewPort::render(RenderDevice& device) {
    if (device.immediate_mode())
        throw_check_failure(viewport_check_source, __LINE__, "!device->immediate_render()",
                            "[ViewPort] ViewPorts does not support immediate rendering!");
    const std::vector<Renderable*> list = _renderables;

    for (Renderable* entry : list) {
        if (entry == this || !entry->is_a(ViewPort::TYPE_ID))
            continue;
        auto* nested = static_cast<ViewPort*>(entry);
        nested->set_parent(this);
        // A copy: when the parent links loop, the topmost viewport may be
        // the nested one, whose list is being filled.
        const std::vector<Renderable*> shared = topmost()->_renderables;
        for (Renderable* renderable : shared)
            nested->add_renderable(renderable);
        nested->render(device);
    }

    ViewPortScope scope(*this);
    for (auto it = list.begin(); it != list.end(); ++it) {
        Renderable* renderable = *it;
        if (renderable->is_a(ViewPort::TYPE_ID))
            continue;
        renderable->render(device);
        if (renderable != *it)
            throw_check_failure(viewport_check_source, __LINE__, "renderable == *rit", "corruption");
    }
}

} // namespace kvl
