#include "scene/underlay.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model_render_context.h"

Underlay::Underlay(const std::string& path) : kvl::ScriptReference<Underlay, ps3_name_collision::SceneManager>(path, false) {
    if (kvl::RenderStateObject::threaded_rendering())
        _active_reference_camera = &_render_reference_camera;
}

Underlay::~Underlay() {
    if (kvl::Camera* handed = _render_reference_camera.get())
        handed->set_immediate(false);
    _render_reference_camera.reset();
    _reference_camera.reset();
}

void Underlay::load_xml(const std::string& path) {
    SceneManager::load_xml(path);
    for (kvl::Animatable* animated : animated_objects())
        if (animated->is_a(kvl::Camera::TYPE_ID))
            set_reference_camera(static_cast<kvl::Camera*>(animated));
}

void Underlay::set_reference_camera(kvl::Camera* camera) {
    _reference_camera.set(camera);
    schedule_render_state(2);
}

void Underlay::freeze(uint32_t flags) {
    SceneManager::freeze(flags);
    if (!(flags & 2))
        return;
    if (kvl::Camera* old = _render_reference_camera.get())
        old->set_immediate(false);
    _render_reference_camera = _reference_camera;
    if (kvl::Camera* camera = _render_reference_camera.get())
        camera->set_immediate(true);
}

void Underlay::follow(kvl::Camera& reference, const kvl::Camera& rendered) {
    const kvl::Matrix4& view = rendered.world_transform();
    kvl::Matrix4 local = reference.local_transform();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            local.m[r][c] = view.m[r][c];
    local.m[3][3] = view.m[3][3];
    const kvl::CameraSettings& settings = rendered.render_settings();
    reference.set_fov_radians(settings.fov);
    reference.set_aspect_ratio(settings.aspect_ratio);
    reference.set_width_multiplier(settings.width_multiplier);
    const kvl::Vector3 own = reference.position();
    local.set_row(3, kvl::Vector3{own.x, own.y, rendered.position().z});
    reference.set_local_transform(local);
}

void Underlay::render_contents(kvl::RenderDevice& device) {
    kvl::Camera* reference = active_reference_camera();
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!reference || !environment)
        return;
    kvl::Camera* rendered = environment->camera;
    if (rendered)
        follow(*reference, *rendered);
    reference->apply_controllers();
    kvl::ModelRenderContext& models = kvl::model_render_context();
    const kvl::Camera* model_camera = models.camera;
    environment->camera = reference;
    models.camera = reference;
    struct RestoreUnderlayCameras {
        kvl::RenderingEnvironment* environment;
        kvl::Camera* rendered;
        kvl::ModelRenderContext& models;
        const kvl::Camera* model_camera;
        ~RestoreUnderlayCameras() {
            environment->camera = rendered;
            models.camera = model_camera;
        }
    } restore{environment, rendered, models, model_camera};
    SceneManager::render_contents(device);
}
