#include "texgen/square_geometry.h"

#include "texgen/filter_definition.h"

#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/utility/error.h"

#include <cmath>
#include <cstring>

namespace tg {

namespace {

constexpr const char* square_geometry_source = "squaregeometry";
constexpr int missing_destination_line = 65;
// Clip-space corners: the inner part of the triangle covers -1 to 1.
constexpr float triangle_positions[3][3] = {{-1.0f, -3.0f, 0.0f}, {3.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, 0.0f}};
constexpr uint32_t coordinate_sets = 4;

bool same_rectangle(const kvl::RelativeViewport& a, const kvl::RelativeViewport& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

void SquareGeometry::Geometry::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    channels.push_back({kvl::CT_FLOAT3, kvl::CK_POSITION});
    for (uint32_t set = 0; set < coordinate_sets; ++set)
        channels.push_back({kvl::CT_FLOAT2, kvl::ChannelKey(kvl::CK_UV0 + set)});
    vertex_count = VERTEX_COUNT;
}

void SquareGeometry::Geometry::produce(void* destination, uint32_t first, uint32_t vertices) {
    float all[VERTEX_COUNT * FLOATS_PER_VERTEX];
    _owner->fill(all);
    if (first >= VERTEX_COUNT)
        return;
    const uint32_t count = std::min(vertices, VERTEX_COUNT - first);
    std::memcpy(destination, all + first * FLOATS_PER_VERTEX, count * FLOATS_PER_VERTEX * sizeof(float));
}

SquareGeometry::SquareGeometry() : _producer(*this) {
    _geometry_data.primitive_kind = kvl::TRIANGLE_STRIP;
    _geometry_data.first_vertex = 0;
    _geometry_data.primitive_count = 1;
    _geometry_data.parameters = &shader_parameters();
    _geometry_data.geometry = {&_producer};
}

void SquareGeometry::fill(float* vertices) const {
    // Sets no source names stay zero.
    std::memset(vertices, 0, Geometry::VERTEX_COUNT * Geometry::FLOATS_PER_VERTEX * sizeof(float));
    for (uint32_t v = 0; v < Geometry::VERTEX_COUNT; ++v)
        std::memcpy(vertices + v * Geometry::FLOATS_PER_VERTEX, triangle_positions[v], sizeof triangle_positions[v]);
    if (_sources.empty())
        return;
    if (!destination)
        kvl::throw_check_failure(square_geometry_source, missing_destination_line, "owner->_destination",
                                 "SquareGeometry must have a destination in order to calculate correct uv coords!");
    const kvl::ImageFormat& size = destination->description();
    // A destination without texels has no texel centres to sample.
    if (size.width == 0 || size.height == 0)
        return;
    const float width = float(size.width), height = float(size.height);
    const kvl::RelativeViewport& r = _source_rectangle;
    const float left = std::trunc(r.x * width), top = std::trunc(r.y * height);
    const float right = std::trunc(r.width * width) + left, bottom = std::trunc(r.height * height) + top;
    const float u_near = (left + 0.5f) / width, u_far = (2.0f * right - left + 0.5f) / width;
    const float v_near = (top + 0.5f) / height, v_far = (2.0f * bottom - top + 0.5f) / height;
    const float corners[3][2] = {{u_near, v_far}, {u_far, v_near}, {u_near, v_near}};
    for (const auto& [channel, source] : _sources) {
        for (uint32_t set : source.sets) {
            if (set >= coordinate_sets)
                continue;
            float du = 0.0f, dv = 0.0f;
            if (_taps && set < _taps->samples.size()) {
                du = _taps->samples[set].x / width;
                dv = _taps->samples[set].y / height;
            }
            for (uint32_t v = 0; v < Geometry::VERTEX_COUNT; ++v) {
                float* uv = vertices + v * Geometry::FLOATS_PER_VERTEX + 3 + set * 2;
                uv[0] = corners[v][0] + du;
                uv[1] = corners[v][1] + dv;
            }
        }
    }
}

void SquareGeometry::render(kvl::RenderDevice& device) {
    if (!render_visibility())
        return;
    if (src_respect_viewport)
        if (const kvl::RelativeViewport* viewport = device.viewport(); viewport && !same_rectangle(*viewport, _source_rectangle)) {
            _source_rectangle = *viewport;
            _producer.increment_version();
        }
    if (dst_respect_viewport) {
        device.submit_atom(_geometry_data);
        return;
    }
    const kvl::RelativeViewport* current = device.viewport();
    const kvl::RelativeViewport saved = current ? *current : kvl::RelativeViewport{};
    device.set_viewport(kvl::RelativeViewport{});
    device.submit_atom(_geometry_data);
    device.set_viewport(saved);
}

void SquareGeometry::set_render_template(kvl::RenderTemplate* render_template) {
    _geometry_data.render_template = render_template;
}

kvl::Texture* SquareGeometry::texture(uint32_t channel) {
    if (const auto found = _sources.find(channel); found != _sources.end())
        return found->second.texture;
    // A channel past the material's own answers nothing.
    if (_material && channel < kvl::TEXTURE_CHANNEL_COUNT)
        return _material->texture_in(channel);
    return nullptr;
}

void SquareGeometry::set_source(uint32_t channel, uint32_t set, kvl::Texture* texture) {
    _producer.increment_version();
    auto found = _sources.find(channel);
    if (found != _sources.end() && found->second.texture != texture)
        found->second.sets.clear();
    if (!texture)
        return;
    Source& source = _sources[channel];
    source.sets.push_back(set);
    source.texture = texture;
    source.set = true;
}

void SquareGeometry::set_material(kvl::Material* material) {
    _material = material;
    _producer.increment_version();
}

void SquareGeometry::set_taps(const FilterDefinition* taps) {
    _taps = taps;
    _producer.increment_version();
}

void SquareGeometry::set_source_rectangle(const kvl::RelativeViewport& rectangle) {
    _source_rectangle = rectangle;
    _producer.increment_version();
}

} // namespace tg
