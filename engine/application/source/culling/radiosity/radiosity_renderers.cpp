#include "culling/radiosity/radiosity_renderers.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/render/rendering_environment_state.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/rendered_camera.h"

#include <array>
#include <cmath>

namespace {
namespace radiosity_renderers_detail {

constexpr float half_pi = 1.5707964f;
constexpr float hemisphere_fov = 3.1398473f;
const kvl::RelativeViewport whole_target{0.0f, 0.0f, 1.0f, 1.0f};

kvl::Vector3 normalized_above(const kvl::Vector3& v) {
    const float length = v.length();
    return length < 0.0001f ? kvl::Vector3{0.0f, 0.0f, 0.0f} : v * (1.0f / length);
}

// The camera the device and the models read while a view is drawn.
void look_through(kvl::Camera& camera) {
    kvl::rendered_camera() = {camera.world_transform(), camera.view_matrix(), camera.projection_matrix()};
    kvl::model_render_context().camera = &camera;
    if (kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance())
        environment->camera = &camera;
}

// What a view changes of the render context beside the environment, put back after it.
class ViewScope {
public:
    explicit ViewScope(kvl::RenderDevice& device) : _device(device) {
        _environment.capture();
        _model_camera = kvl::model_render_context().camera;
        _rendered_camera = kvl::rendered_camera();
        const kvl::RelativeViewport* viewport = device.viewport();
        _viewport = viewport ? *viewport : whole_target;
    }
    ~ViewScope() {
        kvl::rendered_camera() = _rendered_camera;
        kvl::model_render_context().camera = _model_camera;
        _environment.apply();
    }
    void restore_viewport() { _device.set_viewport(_viewport); }
    ViewScope(const ViewScope&) = delete;
    ViewScope& operator=(const ViewScope&) = delete;

private:
    kvl::RenderDevice& _device;
    kvl::RenderingEnvironmentState _environment;
    const kvl::Camera* _model_camera = nullptr;
    kvl::RenderedCamera _rendered_camera;
    kvl::RelativeViewport _viewport;
};

} // namespace radiosity_renderers_detail
} // namespace

kvl::Matrix4 radiosity_look_at(const kvl::Vector3& eye, const kvl::Vector3& target, const kvl::Vector3& up) {
    using radiosity_renderers_detail::normalized_above;
    const kvl::Vector3 f = normalized_above(target - eye);
    const kvl::Vector3 u = normalized_above(up - f * kvl::dot(up, f));
    const kvl::Vector3 right = kvl::cross(f, u);
    kvl::Matrix4 m = kvl::Matrix4::identity();
    m.set_row(0, right);
    m.set_row(1, f);
    m.set_row(2, u);
    m.set_row(3, {0.0f, 0.0f, 0.0f});
    return m;
}

kvl::GQuat radiosity_look_at_rotation(const kvl::Vector3& eye, const kvl::Vector3& target, const kvl::Vector3& up) {
    return kvl::GQuat::from_matrix(radiosity_look_at(eye, target, up));
}

RadiosityGenerator::Renderer::Renderer(RadiosityGenerator& generator, float x, float y)
    : owner(generator), scale_x(x), scale_y(y) {
    // The cameras are moved on the thread that draws and read there at once.
    main_camera.set_immediate(true);
}

void RadiosityGenerator::Renderer::set_up_main_camera(float fov, float near_range, float far_range, float aspect) {
    main_camera.set_fov_radians(fov);
    main_camera.set_near_range(near_range);
    main_camera.set_far_range(far_range);
    main_camera.set_aspect_ratio(aspect);
    main_camera.set_width_multiplier(1.0f);
    main_camera.apply_controllers();
    // The shaders' "near_plane" and "far_plane" follow the renderer made last.
    RadiosityGenerator::patch_state().near_plane = near_range;
    RadiosityGenerator::patch_state().far_plane = far_range;
}

void RadiosityGenerator::Renderer::make_targets(uint32_t width, uint32_t height) {
    _colour = std::make_unique<kvl::SimpleRenderTarget>();
    _colour->set_description({kvl::A32B32G32R32F, width, height, 16 * width, 0});
    _colour->disable_clear = true;
    _depth = std::make_unique<kvl::SimpleRenderTarget>();
    _depth->set_description({kvl::D24S8, width, height, 4 * width, 0});
    _depth->disable_clear = true;
}

void RadiosityGenerator::Renderer::set_resolution(int32_t resolution) {
    make_targets(uint32_t(int32_t(scale_x * float(resolution))), uint32_t(int32_t(scale_y * float(resolution))));
}

void RadiosityGenerator::Renderer::begin_view(kvl::RenderDevice& device, const kvl::Vector3& position) {
    if (kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance()) {
        environment->camera = &main_camera;
        environment->color_target = _colour.get();
        environment->depth_target = _depth.get();
    }
    device.set_render_target(0, _colour.get());
    device.set_depth_buffer(_depth.get());
    main_camera.set_position(position);
    main_camera.apply_controllers();
}

void RadiosityGenerator::Renderer::orient(kvl::Camera& camera, const kvl::Matrix4& rotation) {
    const kvl::Matrix4 turned = kvl::GQuat::from_matrix(rotation).to_matrix();
    kvl::Matrix4 local = camera.local_transform();
    for (int row = 0; row < 3; ++row)
        local.set_row(row, turned.row(row));
    local.m[3][3] = turned.m[3][3];
    camera.set_local_transform(local);
    camera.apply_controllers();
}

bool RadiosityGenerator::Renderer::model_in_view(const kvl::Model& model, const kvl::Camera& camera,
                                                 const kvl::Frustum& planes) {
    const kvl::BoundingVolume& bounds = model.bounding_volume();
    const kvl::Matrix4& world = model.world_transform();
    const float r = bounds.radius;
    const kvl::Vector3 c = world.translation();
    bool crosses = false;
    for (const kvl::FrustumPlane& plane : planes) {
        const float d = kvl::dot(plane.normal, c - plane.point) + r;
        if (d < 0.0f)
            return false;
        if (r > d)
            crosses = true;
    }
    if (crosses) {
        std::array<kvl::Vector3, 8> corners;
        for (int i = 0; i < 8; ++i)
            corners[size_t(i)] = world.transform_point({(i & 4) ? bounds.max.x : bounds.min.x,
                                                        (i & 2) ? bounds.max.y : bounds.min.y,
                                                        (i & 1) ? bounds.max.z : bounds.min.z});
        for (const kvl::FrustumPlane& plane : planes) {
            bool in_front = false;
            for (const kvl::Vector3& corner : corners)
                in_front = in_front || kvl::dot(plane.normal, corner - plane.point) > 0.0f;
            if (!in_front)
                return false;
        }
    }
    // Kept as it has always been: a model whose centre lies more than five
    // bounding radii ahead is left out of the view.
    const auto& v = camera.view_matrix().m;
    const float depth = c.x * v[0][2] + c.y * v[1][2] + c.z * v[2][2] + v[3][2];
    return !(depth > 5.0f * r);
}

void RadiosityGenerator::Renderer::render_view(RadiosityGenerator& generator, kvl::RenderDevice& device,
                                               kvl::Camera& camera, const kvl::Frustum& planes, kvl::Camera& sky,
                                               const Patch* patch) {
    using namespace radiosity_renderers_detail;
    ViewScope scope(device);
    const bool immediate = device.immediate_mode();
    if (!generator.underlay_bindings().empty()) {
        device.begin_scene();
        device.set_immediate_mode(true);
        look_through(sky);
        for (const std::unique_ptr<RenderBinding>& binding : generator.underlay_bindings())
            binding->draw(device);
        device.clear(kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
        device.render_layers();
    }
    device.begin_scene();
    device.set_immediate_mode(false);
    look_through(camera);
    for (const std::unique_ptr<RenderBinding>& binding : generator.receiver_bindings()) {
        kvl::Model& model = *binding->model;
        if (patch && patch->model && !generator.model_visible_for_patch(model.name(), *patch->model))
            continue;
        if (!model_in_view(model, camera, planes))
            continue;
        binding->draw(device);
    }
    device.render_layers();
    device.set_immediate_mode(immediate);
}

SkyCameraRenderer::SkyCameraRenderer(RadiosityGenerator& generator, float scale, float far_range)
    : Renderer(generator, scale, scale) {
    set_up_main_camera(radiosity_renderers_detail::half_pi, 1.0f, far_range, 1.0f);
    sky_camera.set_immediate(true);
    sky_camera.set_fov_radians(main_camera.fov_radians());
    sky_camera.set_aspect_ratio(main_camera.aspect_ratio());
    sky_camera.set_width_multiplier(main_camera.width_multiplier());
    sky_camera.set_near_range(10.0f);
    sky_camera.set_far_range(400000.0f);
    sky_camera.set_position({0.0f, 0.0f, 0.0f});
    sky_camera.apply_controllers();
}

HemicubeRenderer::HemicubeRenderer(RadiosityGenerator& generator) : SkyCameraRenderer(generator, 2.0f, 10000.0f) {}

kvl::Vector3 HemicubeRenderer::up_vector(const kvl::Vector3& n) {
    const bool along_x = std::fabs(std::fabs(n.x) - 1.0f) <= 0.1f && std::fabs(n.y) <= 0.1f && std::fabs(n.z) <= 0.1f;
    return along_x ? kvl::Vector3{0.0f, 0.0f, 1.0f} : kvl::Vector3{1.0f, 0.0f, 0.0f};
}

void HemicubeRenderer::render(kvl::RenderDevice& device, const RadiosityGenerator::Patch& patch) {
    using namespace radiosity_renderers_detail;
    ViewScope scope(device);
    begin_view(device, patch.position);
    device.set_viewport(whole_target);
    device.clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);

    const kvl::Vector3 n = patch.normal;
    const kvl::Vector3 up = up_vector(n);
    const kvl::Vector3 u = normalized_above(up - n * kvl::dot(up, n));
    const kvl::Vector3 r = kvl::cross(n, u);
    struct Face {
        kvl::Vector3 direction, up;
        kvl::RelativeViewport viewport;
        kvl::Vector3 clip_scale, clip_offset;
        int plane;        // replaced frustum plane, -1 for none
        int axis;         // the camera axis row its normal comes from
        float sign;
    };
    const Face faces[] = {
        {n, u, {0.25f, 0.25f, 0.5f, 0.5f}, {1, 1, 0}, {0, 0, 0}, -1, 0, 0.0f},
        {r, u, {0.75f, 0.25f, 0.25f, 0.5f}, {2, 1, 0}, {1, 0, 0}, 2, 0, -1.0f},
        {-r, u, {0.0f, 0.25f, 0.25f, 0.5f}, {2, 1, 0}, {-1, 0, 0}, 3, 0, 1.0f},
        {u, -n, {0.25f, 0.0f, 0.5f, 0.25f}, {1, 2, 0}, {0, 1, 0}, 4, 2, -1.0f},
        {-u, n, {0.25f, 0.75f, 0.5f, 0.25f}, {1, 2, 0}, {0, -1, 0}, 5, 2, 1.0f},
    };
    const kvl::Vector3 origin{0.0f, 0.0f, 0.0f};
    for (const Face& face : faces) {
        RadiosityGenerator::patch_state().clip_scale = face.clip_scale;
        RadiosityGenerator::patch_state().clip_offset = face.clip_offset;
        device.set_viewport(face.viewport);
        const kvl::Matrix4 rotation = radiosity_look_at(origin, face.direction, face.up);
        orient(main_camera, rotation);
        orient(sky_camera, rotation);
        // A side face keeps the half on the normal's side of the patch's
        // tangent plane: the plane through the camera with the patch normal.
        kvl::Frustum planes = main_camera.frustum();
        if (face.plane >= 0)
            planes[size_t(face.plane)].normal = main_camera.world_transform().row(face.axis) * face.sign;
        render_view(owner, device, main_camera, planes, sky_camera, &patch);
    }
    scope.restore_viewport();
}

HemisphereRenderer::HemisphereRenderer(RadiosityGenerator& generator) : Renderer(generator, 1.0f, 1.0f) {
    set_up_main_camera(radiosity_renderers_detail::hemisphere_fov, 1.0f, 100000.0f, main_camera.aspect_ratio());
}

void HemisphereRenderer::set_resolution(int32_t resolution) { make_targets(uint32_t(resolution), uint32_t(resolution)); }

kvl::Vector3 HemisphereRenderer::up_vector(const kvl::Vector3& n) {
    // Looking along z, the up vector (0, 0, 1) leaves no right or up row;
    // the hemicube's (1, 0, 0) serves there.
    const kvl::Vector3 z{0.0f, 0.0f, 1.0f};
    const kvl::Vector3 across = z - n * kvl::dot(z, n);
    return across.length() < 0.0001f ? kvl::Vector3{1.0f, 0.0f, 0.0f} : z;
}

void HemisphereRenderer::render(kvl::RenderDevice& device, const RadiosityGenerator::Patch& patch) {
    using namespace radiosity_renderers_detail;
    ViewScope scope(device);
    begin_view(device, patch.position);
    orient(main_camera, radiosity_look_at({0.0f, 0.0f, 0.0f}, patch.normal, up_vector(patch.normal)));
    device.set_viewport(whole_target);
    device.clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
    render_view(owner, device, main_camera, main_camera.frustum(), main_camera, &patch);
}

CubemapRenderer::CubemapRenderer(RadiosityGenerator& generator) : SkyCameraRenderer(generator, 1.0f, 100000.0f) {}

void CubemapRenderer::render(kvl::RenderDevice& device, const RadiosityGenerator::Patch& patch) {
    using namespace radiosity_renderers_detail;
    ViewScope scope(device);
    begin_view(device, patch.position);
    device.set_viewport(whole_target);
    device.clear(kvl::CLEAR_TARGET | kvl::CLEAR_DEPTH | kvl::CLEAR_STENCIL);
    RadiosityGenerator::patch_state().clip_scale = {1.0f, 1.0f, 0.0f};
    RadiosityGenerator::patch_state().clip_offset = {0.0f, 0.0f, 0.0f};
    struct Face {
        kvl::Vector3 direction, up;
    };
    static const Face faces[6] = {{{1, 0, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}},
                                  {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    const Face& chosen = faces[face % 6];
    RadiosityGenerator::patch_state().patch_normal = chosen.direction;
    const kvl::Matrix4 rotation = radiosity_look_at_rotation({0, 0, 0}, chosen.direction, chosen.up).to_matrix();
    orient(main_camera, rotation);
    orient(sky_camera, rotation);
    render_view(owner, device, main_camera, main_camera.frustum(), sky_camera, nullptr);
    scope.restore_viewport();
}
