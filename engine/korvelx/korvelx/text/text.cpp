#include "korvelx/text/text.h"

#include "korvelx/geometry/affine_product.h"
#include "korvelx/text/font.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/geometry/primitive_type.h"
#include "korvelx/render/render_device.h"
#include "korvelx/drawing/screen2d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/color.h"
#include "korvelx/utility/text/utf8.h"

#include <algorithm>
#include <cmath>

namespace kvl {

ShaderParameterSource* ScreenTextOwner::shader_parameters() { return _screen; }

const Matrix4& ScreenTextOwner::world() const {
    TransformSP* transform = _screen->transform_source();
    return transform ? transform->world() : Matrix4::identity();
}

const Matrix4& ScreenTextOwner::view() const {
    TransformSP* transform = _screen->transform_source();
    return transform ? transform->view() : Matrix4::identity();
}

const Matrix4& ScreenTextOwner::projection() const {
    TransformSP* transform = _screen->transform_source();
    return transform ? transform->projection() : Matrix4::identity();
}

Text::Text(TextScreen& owner, Font* font)
    : _screen(&owner), _font(font), _geometry(*this), _indices(*this), _shader_parameters(*this) {}

void Text::update() {
    layout();
    _geometry.increment_version();
    _indices.increment_version();
}

void Text::set_text(const std::string& new_text) {
    if (new_text == text)
        return;
    text = new_text;
    update();
}

void Text::layout() {
    _lines.clear();
    _widest = 0.0f;
    _total = 0;
    _wide = utf8_to_wide(text);
    if (!_font || _font->size() <= 0)
        return;

    const float s = static_cast<float>(_font->size());
    const auto advance_of = [&](char16_t code) { return static_cast<float>(_font->glyph(code).xadvance) / s; };
    const float space_advance = advance_of(u' ');

    Line line;
    int32_t space = -1;              // position of the line's last space, none
    float width_before_space = 0.0f; // the line's width just before it
    const auto start_line = [&](int32_t first, float width, int32_t count) {
        line = Line{width, first, count};
        space = -1;
        width_before_space = 0.0f;
    };

    const int32_t length = static_cast<int32_t>(_wide.size());
    for (int32_t i = 0; i < length; ++i) {
        const char16_t code = _wide[static_cast<size_t>(i)];
        if (code == u'\n') {
            _lines.push_back(line);
            start_line(i + 1, 0.0f, 0);
            continue;
        }
        const float a = advance_of(code);
        if (wrap && horizontal_scale * (line.width + a) > wrap_width) {
            if (code == u' ') {
                _lines.push_back(line);
                start_line(i + 1, 0.0f, 0);
            } else if (line.count == 0) {
                _lines.push_back(Line{line.width + a, line.first, 1});
                start_line(i + 1, 0.0f, 0);
            } else if (space < 0) {
                _lines.push_back(line);
                start_line(i, a, 1);
            } else {
                // The space itself belongs to neither line.
                _lines.push_back(Line{width_before_space, line.first, space - line.first});
                start_line(space + 1, line.width - width_before_space - space_advance + a, i - space);
            }
            continue;
        }
        if (code == u' ' && line.count > 0) {
            space = i;
            width_before_space = line.width;
        }
        line.count += 1;
        line.width += a;
    }
    if (line.count > 0)
        _lines.push_back(line);

    for (const Line& l : _lines) {
        _widest = std::max(_widest, l.width);
        _total += l.count;
    }
    while (_total > MAX_CHARACTERS) {
        _total -= _lines.back().count;
        _lines.pop_back();
    }
}

void Text::Geometry::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels = {{CT_FLOAT3, CK_POSITION}, {CT_COLOR32, CK_COLOR0}, {CT_FLOAT2, CK_UV0}};
    vertex_count = 4 * static_cast<uint32_t>(_text->character_total());
}

void Text::Geometry::produce(void* destination, uint32_t first, uint32_t vertices) {
    _text->write_vertices(static_cast<TextVertex*>(destination), first, vertices);
}

void Text::write_vertices(TextVertex* destination, uint32_t first, uint32_t count) const {
    if (!_font || _font->num_textures() != 1)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "owner->_font->num_textures() == 1",
                            "Multitextured fonts not supported");
    const int32_t size = _font->size();
    const int32_t rows = size > 0 ? _font->line_height() / size : 0;
    const float s = static_cast<float>(size);
    const float total_height = static_cast<float>(rows) * static_cast<float>(_lines.size());
    const float widest = _widest;
    // Nothing to place in a box without width or height (the draw skips it).
    if (count == 0 || total_height <= 0.0f || widest <= 0.0f)
        return;
    const float texture_width = static_cast<float>(_font->texture_width(0));
    const float texture_height = static_cast<float>(_font->texture_height(0));
    const uint32_t argb = Color::to_argb32(color[0], color[1], color[2], color[3]);

    const uint32_t end = first + count;
    uint32_t vertex = 0;
    const auto put = [&](float px, float py, float u, float v) {
        if (vertex >= first && vertex < end)
            destination[vertex - first] = TextVertex{px, py, 0.0f, argb, u, v};
        ++vertex;
    };
    for (size_t j = 0; j < _lines.size() && vertex < end; ++j) {
        const Line& line = _lines[j];
        float pen = 0.0f;
        float cell = 0.0f;
        if (horizontal_alignment == 0) {
            pen = (widest - line.width) / 2.0f;
        } else if (horizontal_alignment == 2) {
            pen = widest - line.width;
        } else if (horizontal_alignment == 5 && line.count > 0) {
            cell = (wrap_width / horizontal_scale) / static_cast<float>(line.count);
            pen = cell / 2.0f;
        }
        for (int32_t k = 0; k < line.count && vertex < end; ++k) {
            const Glyph g = _font->glyph(_wide[static_cast<size_t>(line.first + k)]);
            float left, right;
            if (horizontal_alignment == 5) {
                left = pen - static_cast<float>(g.width) / s / 2.0f;
                right = pen + static_cast<float>(g.width) / s / 2.0f;
                pen += cell;
            } else {
                left = pen + static_cast<float>(g.xoffset) / s;
                right = pen + static_cast<float>(g.xoffset + g.width) / s;
                pen += static_cast<float>(g.xadvance) / s;
            }
            const float top = static_cast<float>(j) + static_cast<float>(g.yoffset) / s;
            const float bottom = static_cast<float>(j) + static_cast<float>(g.yoffset + g.height) / s;
            const float x_left = 2.0f * (left / widest) - 1.0f;
            const float x_right = 2.0f * (right / widest) - 1.0f;
            const float y_top = 1.0f - 2.0f * (top / total_height);
            const float y_bottom = 1.0f - 2.0f * (bottom / total_height);
            const float u_left = static_cast<float>(g.x) / texture_width;
            const float u_right = static_cast<float>(g.x + g.width) / texture_width;
            const float v_top = static_cast<float>(g.y) / texture_height;
            const float v_bottom = static_cast<float>(g.y + g.height) / texture_height;
            put(x_right, y_top, u_right, v_top);
            put(x_left, y_top, u_left, v_top);
            put(x_left, y_bottom, u_left, v_bottom);
            put(x_right, y_bottom, u_right, v_bottom);
        }
    }
}

void Text::Indices::describe(uint32_t& primitive_type, uint32_t& index_count) {
    primitive_type = TRIANGLE_LIST;
    index_count = 6 * static_cast<uint32_t>(_text->character_total());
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

Texture* Text::ShaderParameters::texture(uint32_t) {
    Font* font = _text->font();
    if (!font || font->num_textures() != 1)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "owner->_font->num_textures()==1",
                            "Multitextured fonts nut supported");
    return font->texture(0);
}

const Matrix4& Text::ShaderParameters::world() { return _text->transform(); }
const Matrix4& Text::ShaderParameters::view() { return _text->screen().view(); }
const Matrix4& Text::ShaderParameters::projection() { return _text->screen().projection(); }

float text_depth_bias(float screen_depth, int32_t depth_layer) {
    return screen_depth +
           std::max(std::fabs(screen_depth), 1e-5f) * 1e-5f * static_cast<float>(depth_layer);
}

bool Text::prepare_draw() {
    if (text.empty() || !_font)
        return false;
    // A line height below the size gives a box without height, and a text
    // without a wide line one without width: both would divide by zero.
    const int32_t size = _font->size();
    if (size <= 0 || _font->line_height() / size == 0 || _widest <= 0.0f || _total <= 0)
        return false;
    float hw = horizontal_scale * 0.5f;
    float hh = line_scale * 0.5f;
    if (!fixed_box) {
        hw *= _widest;
        hh *= static_cast<float>(_lines.size());
    }
    Matrix4 scale = Matrix4::identity();
    scale.m[0][0] = hw;
    scale.m[1][1] = hh;
    Matrix4 turn;
    turn.set_rotation_euler(0.0f, 0.0f, rotation);
    _transform = affine_product(scale, turn);

    float anchor_x = x;
    float anchor_y = -y; // screen y grows downwards
    if (horizontal_alignment == 1 || horizontal_alignment == 5)
        anchor_x += hw;
    else if (horizontal_alignment == 2)
        anchor_x -= hw;
    if (vertical_alignment == 3)
        anchor_y -= hh;
    else if (vertical_alignment == 4)
        anchor_y += hh;
    _transform.set_row(3, Vector3(anchor_x, anchor_y, 0.0f));
    _transform = affine_product(_transform, _screen->world());
    _depth_bias = text_depth_bias(_screen->depth(), depth_layer);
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
    const uint32_t characters = static_cast<uint32_t>(_total);
    _atom.primitive_kind = TRIANGLE_LIST;
    _atom.parameters = &_shader_parameters;
    _atom.geometry.assign(1, &_geometry);
    _atom.indices = &_indices;
    _atom.first_vertex = 0;
    _atom.first_index = 0;
    _atom.vertex_count = 4 * characters;
    _atom.primitive_count = 2 * characters;
    _atom.sort_depth = _depth_bias;
    device.submit_indexed_atom(_atom);
}

} // namespace kvl
