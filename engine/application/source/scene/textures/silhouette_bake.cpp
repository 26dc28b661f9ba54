#include "silhouette_bake.h"

#include "korvelx/render/render_device.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model_render_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace silhouette {

namespace {

// An extent of no width would divide the projection by zero: a degenerate
// triangle keeps a hair of a window.
constexpr float least_window = 0.0001f;

// Any unit vector across the direction.
kvl::Vector3 across(const kvl::Vector3& direction) {
    const kvl::Vector3 axis = std::fabs(direction.z) < 0.9f ? kvl::Vector3{0.0f, 0.0f, 1.0f}
                                                             : kvl::Vector3{1.0f, 0.0f, 0.0f};
    return kvl::normalized_or_zero(axis - direction * kvl::dot(axis, direction));
}

} // namespace

kvl::Vector3 longest_edge_direction(const kvl::Vector3& p0, const kvl::Vector3& p1, const kvl::Vector3& p2) {
    const kvl::Vector3 a = p0 - p1, b = p1 - p2, c = p2 - p0;
    const float la = a.lensqr(), lb = b.lensqr(), lc = c.lensqr();
    if (la > lb && la > lc)
        return kvl::normalized_or_zero(a);
    if (lb > la && lb > lc)
        return kvl::normalized_or_zero(b);
    return kvl::normalized_or_zero(c);
}

void fit_orthographic(kvl::Camera& camera, const kvl::Vector3& eye, const kvl::Vector3& target,
                      const kvl::Vector3& up, const std::array<kvl::Vector3, 3>& points) {
    // The camera looks along its y with x to the right and z up.
    kvl::Vector3 forward = kvl::normalized_or_zero(target - eye);
    kvl::Vector3 top = kvl::normalized_or_zero(up - forward * kvl::dot(up, forward));
    if (forward.lensqr() < 0.5f) {
        forward = {0.0f, 1.0f, 0.0f};
        if (top.lensqr() < 0.5f || std::fabs(kvl::dot(top, forward)) > 0.001f)
            top = {0.0f, 0.0f, 1.0f};
    } else if (top.lensqr() < 0.5f) {
        top = across(forward);
    }
    const kvl::Vector3 right = kvl::cross(forward, top);
    kvl::Matrix4 local = kvl::Matrix4::identity();
    local.set_row(0, right);
    local.set_row(1, forward);
    local.set_row(2, top);
    local.set_row(3, eye);
    camera.set_local_transform(local);

    float left = 0.0f, right_edge = 0.0f, bottom = 0.0f, top_edge = 0.0f;
    for (size_t i = 0; i < points.size(); ++i) {
        const kvl::Vector3 d = points[i] - eye;
        const float x = kvl::dot(d, right), y = kvl::dot(d, top);
        left = i == 0 ? x : std::min(left, x);
        right_edge = i == 0 ? x : std::max(right_edge, x);
        bottom = i == 0 ? y : std::min(bottom, y);
        top_edge = i == 0 ? y : std::max(top_edge, y);
    }
    right_edge = std::max(right_edge, left + least_window);
    top_edge = std::max(top_edge, bottom + least_window);
    camera.set_orthographic_screen(left, right_edge, bottom, top_edge);
    camera.apply_controllers();
}

kvl::Vector2 texture_space_position(float u, float v) {
    u = std::clamp(u, 0.0f, 1.0f);
    v = std::clamp(v, -1.0f, 0.0f);
    return {(u - std::floor(u)) * 2.0f - 1.0f, (1.0f - (v - std::floor(v))) * 2.0f - 1.0f};
}

void TexturedTriangle::Geometry::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT2, kvl::CK_UV0}};
    vertex_count = uint32_t(vertices.size());
}

void TexturedTriangle::Geometry::produce(void* destination, uint32_t first, uint32_t count) {
    if (first >= vertices.size())
        return;
    count = std::min<uint32_t>(count, uint32_t(vertices.size()) - first);
    std::memcpy(destination, vertices.data() + first, count * sizeof(Vertex));
}

TexturedTriangle::ShaderParameters::ShaderParameters() {
    // Solid fill; source factor one and destination zero: no blending.
    _rasterizer._fill_mode = 2;
    _rasterizer._source_blend = 1;
}

TexturedTriangle::TexturedTriangle() {
    static_assert(sizeof(Vertex) == 20, "position and texture coordinate, tightly packed");
    _atom.primitive_kind = 3;
    _atom.primitive_count = 1;
    _atom.geometry = {&_geometry};
    _atom.parameters = &_parameters;
}

void TexturedTriangle::render(kvl::RenderDevice& device) { device.submit_atom(_atom); }

TechniqueOverride::TechniqueOverride(kvl::idstring technique) {
    kvl::ModelRenderContext& models = kvl::model_render_context();
    _model_technique = models.technique;
    // A technique the templates lack is one past their list: models draw
    // nothing for it, and neither does the device.
    int32_t index = -1;
    uint32_t model_index = 0;
    if (models.templates) {
        const std::vector<kvl::idstring>& names = models.templates->technique_names();
        const auto found = std::find(names.begin(), names.end(), technique);
        model_index = uint32_t(found - names.begin());
        if (found != names.end())
            index = int32_t(model_index);
    }
    models.technique = model_index;
    if (kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance()) {
        _device_index = environment->technique_index;
        _device_name = environment->technique_name;
        environment->technique_name = technique;
        environment->technique_index = index;
    }
}

TechniqueOverride::~TechniqueOverride() {
    kvl::model_render_context().technique = _model_technique;
    if (kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance()) {
        environment->technique_name = _device_name;
        environment->technique_index = _device_index;
    }
}

} // namespace silhouette
