#include "korvelx/text.h"

#include "korvelx/affine_product.h"
#include "korvelx/model_render_context.h"
#include "korvelx/render_device.h"
#include "korvelx/primitive_type.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvl {

void Text::Geometry::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels = {{CT_FLOAT3, CK_POSITION}, {CT_COLOR32, CK_COLOR0}, {CT_FLOAT2, CK_UV0}};
    vertex_count = 4 * _text->layout.glyph_count;
}

void Text::Geometry::produce(void* destination, uint32_t first, uint32_t vertices) {
    const std::vector<TextVertex>& source = _text->layout.vertices;
    if (first >= source.size())
        return;
    const size_t count = std::min<size_t>(vertices, source.size() - first);
    std::memcpy(destination, source.data() + first, count * sizeof(TextVertex));
}

void Text::Indices::describe(uint32_t& primitive_type, uint32_t& index_count) {
    primitive_type = TRIANGLE_LIST;
    index_count = 6 * _text->layout.glyph_count;
}

void Text::Indices::produce(uint16_t* destination, uint32_t first, uint32_t count) {
    write_text_indices(destination, first, count);
}

uint16_t* write_text_indices(uint16_t* destination, uint32_t first, uint32_t count) {
    if (count == 0)
        return nullptr;
    static constexpr uint16_t pattern[6] = {0, 1, 2, 2, 3, 0};
    uint16_t v = static_cast<uint16_t>((first / 6) * 4);
    // Whole quads only while they fit: a count that is not a multiple of 6
    // ends inside the last quad instead of past the destination.
    for (uint32_t written = 0; written < count; v = static_cast<uint16_t>(v + 4)) {
        for (uint32_t k = 0; k < 6 && written < count; ++k, ++written)
            *destination++ = static_cast<uint16_t>(v + pattern[k]);
    }
    return destination;
}

RasterizerSP* Text::ShaderParameters::rasterizer_source() {
    ShaderParameterSource* screen = _text->screen().shader_parameters();
    return screen ? screen->rasterizer_source() : nullptr;
}

CustomSP* Text::ShaderParameters::custom_source() {
    if (_text->font().num_textures() != 1)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "owner->_font->num_textures()==1",
                            "Multitextured fonts nut supported");
    return _text->font().custom_source();
}

const Matrix4& Text::ShaderParameters::world() const { return _text->transform(); }
const Matrix4& Text::ShaderParameters::view() const { return _text->screen().view(); }
const Matrix4& Text::ShaderParameters::projection() const { return _text->screen().projection(); }

Text::Text(TextScreen& screen, Font& font)
    : _screen(&screen), _font(&font), _geometry(*this), _indices(*this), _shader_parameters(*this) {}

float text_depth_bias(float screen_depth, int32_t order) {
    return screen_depth + std::max(std::fabs(screen_depth), 1e-5f) * 1e-5f * static_cast<float>(order);
}

bool Text::prepare_draw() {
    if (text.empty())
        return false;
    float hw = size[0] * 0.5f;
    float hh = size[1] * 0.5f;
    if (!absolute_size) {
        hw *= layout.width;
        hh *= static_cast<float>(layout.lines.size());
    }
    Matrix4 scale = Matrix4::identity();
    scale.m[0][0] = hw;
    scale.m[1][1] = hh;
    Matrix4 turn;
    turn.set_rotation_euler(0.0f, 0.0f, rotation);
    _transform = affine_product(scale, turn);

    float x = position[0];
    float y = -position[1]; // screen y grows downwards
    if (horizontal_alignment == 1 || horizontal_alignment == 5)
        x += hw;
    else if (horizontal_alignment == 2)
        x -= hw;
    if (vertical_alignment == 3)
        y -= hh;
    else if (vertical_alignment == 4)
        y += hh;
    _transform.set_row(3, Vector3(x, y, 0.0f));
    _transform = affine_product(_transform, _screen->world());

    _vertex_count = 4 * layout.glyph_count;
    _primitive_count = 2 * layout.glyph_count;
    _depth_bias = text_depth_bias(_screen->depth(), order);
    return true;
}

void Text::render(RenderDevice& device) {
    if (!prepare_draw())
        return;
    if (ModelTemplateSource* templates = model_render_context().templates) {
        if (templates->generation() != _template_generation) {
            _atom.render_template = templates->find(template_name);
            _template_generation = templates->generation();
        }
    }
    _atom.primitive_kind = TRIANGLE_LIST;
    _atom.parameters = &_shader_parameters;
    _atom.geometry.assign(1, &_geometry);
    _atom.indices = &_indices;
    _atom.first_vertex = 0;
    _atom.first_index = 0;
    _atom.vertex_count = _vertex_count;
    _atom.primitive_count = _primitive_count;
    _atom.sort_depth = _depth_bias;
    device.submit_indexed_atom(_atom);
}

} // namespace kvl
