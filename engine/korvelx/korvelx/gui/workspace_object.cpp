#include "korvelx/gui/workspace_object.h"

#include "korvelx/gui/atommerger.h"
#include "korvelx/gui/draw_helper.h"
#include "korvelx/gui/workspace.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/utility/maths/color.h"

#include <algorithm>
#include <cmath>

namespace kvl_gui {

using kvl::Matrix4;
using kvl::Vector3;

namespace gui_object_detail {

// The screen's projection: every vertex at depth 0.
const Matrix4& flat_projection() {
    static const Matrix4 matrix = [] {
        Matrix4 m = Matrix4::identity();
        m.m[2][2] = 0.0f;
        return m;
    }();
    return matrix;
}

const Matrix4& camera_view(const kvl::Camera* camera) {
    return camera ? camera->render_view() : kvl::rendered_camera().view;
}

const kvl::idstring& vertex_color_name() {
    static const kvl::idstring name("VertexColor");
    return name;
}

const kvl::idstring& vertex_color_textured_name() {
    static const kvl::idstring name("VertexColorTextured");
    return name;
}

} // namespace gui_object_detail

const kvl::Camera* gui_current_camera() {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    return environment ? environment->camera : nullptr;
}

WorkspaceObject::ShaderParameters::ShaderParameters(WorkspaceObject* owner, int32_t part)
    : _owner(owner), _workspace(owner->workspace()), _shader(nullptr), _part(part) {
    _cull_mode = 0;
    _fill_mode = 2;
    // Screen workspaces draw without the depth test.
    _depth_mode = _workspace->state().screen ? 0 : 1;
    _flag_a = 0;
    _flag_b = 0;
    _level = 1.0f;
}

kvl::RasterizerSP* WorkspaceObject::ShaderParameters::rasterizer_source() {
    if (kvl::Material* material = _owner->material()) {
        _shader.set_owner(material);
        return &_shader;
    }
    return this;
}

kvl::Texture* WorkspaceObject::ShaderParameters::texture(uint32_t channel) {
    return _owner->texture(int32_t(channel), _part);
}

kvl::CustomSP* WorkspaceObject::ShaderParameters::custom_source() {
    kvl::Material* material = _owner->material();
    if (!material)
        return nullptr;
    _shader.set_owner(material);
    return _shader.custom_source();
}

uint32_t WorkspaceObject::ShaderParameters::source_blend() { return uint32_t(_owner->render_interface().source_blend); }

uint32_t WorkspaceObject::ShaderParameters::destination_blend() {
    return uint32_t(_owner->render_interface().destination_blend);
}

uint32_t WorkspaceObject::ShaderParameters::texture_wrap(uint32_t) {
    return uint32_t(_owner->render_interface().wrap_mode);
}

const Matrix4& WorkspaceObject::ShaderParameters::world() { return _workspace->render_world_transform(); }

const Matrix4& WorkspaceObject::ShaderParameters::view() {
    const Workspace::RenderState& state = _workspace->render_state();
    if (state.screen)
        return Matrix4::identity();
    const kvl::Camera* camera = gui_current_camera();
    if (state.billboard && camera)
        return _workspace->billboard_view(*camera);
    return gui_object_detail::camera_view(camera);
}

const Matrix4& WorkspaceObject::ShaderParameters::projection() {
    if (_workspace->render_state().screen)
        return gui_object_detail::flat_projection();
    const kvl::Camera* camera = gui_current_camera();
    return camera ? camera->render_projection() : kvl::rendered_camera().projection;
}

WorkspaceObject::WorkspaceObject(Workspace* workspace) : _workspace(workspace) {
    _shader_parameters.reserve(1);
    _interface.schedule_render_state(0);
}

WorkspaceObject::~WorkspaceObject() = default;

void WorkspaceObject::set_rect(float x, float y, float width, float height) {
    Interface& w = writable();
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    publish();
    invalidate();
}

kvl::Texture* WorkspaceObject::texture(int32_t, int32_t) { return nullptr; }

kvl::Material* WorkspaceObject::material() { return nullptr; }

void WorkspaceObject::draw(kvl::RenderDevice& device) {
    for (DrawHelper* helper : _helpers)
        helper->draw(device, triangle_count(helper->part()));
}

void WorkspaceObject::set_clip(float x, float y, float width, float height) {
    Interface& w = writable();
    w.clip_x = x;
    w.clip_y = y;
    w.clip_width = width;
    w.clip_height = height;
    publish();
    invalidate();
}

void WorkspaceObject::set_layer(int32_t layer) {
    writable().layer = layer;
    publish();
    invalidate();
}

void WorkspaceObject::set_color(float r, float g, float b, float a) {
    Interface& w = writable();
    w.color[0] = r;
    w.color[1] = g;
    w.color[2] = b;
    w.color[3] = a;
    // Without a freezer scheduling does nothing: the call is skipped on the
    // gui's most frequent change.
    if (kvl::RenderStateFreezer::instance())
        publish();
    invalidate_color(kvl::Color::to_argb32(r, g, b, a));
}

void WorkspaceObject::set_blend(int32_t source, int32_t destination) {
    writable().source_blend = source;
    writable().destination_blend = destination;
    publish();
    // Drawn directly, the device reads the blend live; merged, it is a key.
    if (has_merger())
        invalidate();
}

void WorkspaceObject::set_wrap_mode(int32_t mode) {
    writable().wrap_mode = mode;
    publish();
    if (has_merger())
        invalidate();
}

void WorkspaceObject::set_render_template(kvl::idstring name) {
    Interface& w = writable();
    kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
    w.render_template_name = name;
    w.render_template = templates ? templates->find(name) : nullptr;
    w.render_template_generation = templates ? templates->generation() : 0;
    publish();
    if (has_merger())
        invalidate();
}

void WorkspaceObject::choose_default_template(bool textured) {
    const kvl::idstring name = writable().render_template_name;
    if (name != gui_object_detail::vertex_color_name() && name != gui_object_detail::vertex_color_textured_name())
        return;
    set_render_template(textured ? gui_object_detail::vertex_color_textured_name()
                                 : gui_object_detail::vertex_color_name());
}

WorkspaceObject::ShaderParameters* WorkspaceObject::shader_parameters(int32_t part) {
    while (_shader_parameters.size() <= size_t(part))
        _shader_parameters.push_back(std::make_unique<ShaderParameters>(this, int32_t(_shader_parameters.size())));
    return _shader_parameters[size_t(part)].get();
}

bool WorkspaceObject::has_merger() const { return _workspace->merger() != nullptr; }

void WorkspaceObject::invalidate_helpers() {
    for (DrawHelper* helper : _helpers)
        helper->invalidate();
}

uint32_t WorkspaceObject::render_color() const { return packed_color(_interface.render()); }

uint32_t WorkspaceObject::packed_color(const Interface& side) {
    const float* c = side.color;
    return kvl::Color::to_argb32(c[0], c[1], c[2], c[3]);
}

QuadSource WorkspaceObject::quad_source(const Interface& side, uint32_t color, float rotation) {
    QuadSource source;
    source.x = side.x;
    source.y = side.y;
    source.width = side.width;
    source.height = side.height;
    source.clip_x = side.clip_x;
    source.clip_y = side.clip_y;
    source.clip_width = side.clip_width;
    source.clip_height = side.clip_height;
    source.color = color;
    source.rotation = rotation;
    return source;
}

kvl::RenderTemplate* WorkspaceObject::refreshed_template() {
    const Interface& side = _interface.render();
    kvl::ModelTemplateSource* templates = kvl::model_render_context().templates;
    if (!templates || templates->generation() == side.render_template_generation)
        return side.render_template;
    if (!_has_looked_up || _looked_up_generation != templates->generation() ||
        _looked_up_name != side.render_template_name) {
        _looked_up = templates->find(side.render_template_name);
        _looked_up_generation = templates->generation();
        _looked_up_name = side.render_template_name;
        _has_looked_up = true;
    }
    return _looked_up;
}

float WorkspaceObject::depth() {
    const int32_t layer = _interface.render().layer;
    if (_workspace->render_state().screen)
        return -float(layer);
    const Vector3 o = _workspace->render_world_transform().row(3);
    const Matrix4& v = gui_object_detail::camera_view(gui_current_camera());
    const float z = o.x * v.m[0][2] + o.y * v.m[1][2] + o.z * v.m[2][2] + v.m[3][2];
    // Layers nudge the depth by a step that grows with the distance.
    return z - float(layer) * std::max(std::fabs(z) * 1e-6f, 0.01f);
}

void WorkspaceObject::world_corners(Vector3 (&corners)[4]) {
    const Interface& side = _interface.render();
    const Matrix4& world = _workspace->render_world_transform();
    corners[0] = world.transform_point({side.x, side.y, 0.0f});
    corners[1] = world.transform_point({side.x + side.width, side.y, 0.0f});
    corners[2] = world.transform_point({side.x, side.y + side.height, 0.0f});
    corners[3] = world.transform_point({side.x + side.width, side.y + side.height, 0.0f});
    const kvl::Camera* camera = gui_current_camera();
    if (_workspace->render_state().billboard && camera) {
        const Matrix4& turn = _workspace->billboard_matrix(*camera);
        for (Vector3& corner : corners)
            corner = turn.transform_point(corner);
    }
}

void WorkspaceObject::bounds(GuiBox& box) {
    Vector3 corners[4];
    world_corners(corners);
    for (const Vector3& corner : corners)
        box.add(corner);
}

bool WorkspaceObject::is_culled() {
    if (_workspace->render_state().screen)
        return false;
    const kvl::Camera* camera = gui_current_camera();
    if (!camera)
        return false;
    Vector3 corners[4];
    world_corners(corners);
    for (const kvl::FrustumPlane& plane : camera->render_frustum()) {
        bool all_behind = true;
        for (const Vector3& corner : corners)
            if (kvl::dot(plane.normal, corner - plane.point) > 0.0f) {
                all_behind = false;
                break;
            }
        if (all_behind)
            return true;
    }
    return false;
}

} // namespace kvl_gui
