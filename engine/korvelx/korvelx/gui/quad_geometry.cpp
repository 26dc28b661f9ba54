#include "korvelx/gui/quad_geometry.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/color.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvl_gui {

void GuiQuad::place_pairs_on_heap(uint32_t pairs) {
    _heap.assign(size_t(4) * 2 * pairs, 0.0f);
    for (int i = 0; i < 4; ++i)
        corner[i].t = _heap.data() + size_t(i) * 2 * pairs;
}

uint32_t gui_lerp_color(uint32_t a, uint32_t b, float f) {
    // Each byte scaled to 0..1 by the factor the packing inverts.
    constexpr float unit = 0.003921569f;
    float c[4];
    for (int i = 0; i < 4; ++i) {
        const float ca = float((a >> (24 - 8 * i)) & 0xFF) * unit;
        const float cb = float((b >> (24 - 8 * i)) & 0xFF) * unit;
        c[i] = ca * (1.0f - f) + cb * f;
    }
    return kvl::Color::to_argb32(c[1], c[2], c[3], c[0]);
}

void gui_lerp_corner(QuadCorner& out, const QuadCorner& a, const QuadCorner& b, float f) {
    if (a.pairs != b.pairs)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "v1.t.size() == v2.t.size()", "");
    out.x = a.x * (1.0f - f) + b.x * f;
    out.y = a.y * (1.0f - f) + b.y * f;
    out.z = a.z * (1.0f - f) + b.z * f;
    out.color = gui_lerp_color(a.color, b.color, f);
    for (uint32_t i = 0; i < 2 * a.pairs; ++i)
        out.t[i] = a.t[i] * (1.0f - f) + b.t[i] * f;
}

void gui_rotate_corners(QuadCorner* corners, int count, float cx, float cy, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < count; ++i) {
        const float dx = corners[i].x - cx, dy = corners[i].y - cy;
        corners[i].x = cx + dx * c - dy * s;
        corners[i].y = cy + dy * c + dx * s;
    }
}

void gui_clip_quad(GuiQuad& quad, float clip_x, float clip_y, float clip_width, float clip_height) {
    const float cx0 = clip_x, cy0 = clip_y, cx1 = clip_x + clip_width, cy1 = clip_y + clip_height;
    QuadCorner* c = quad.corner;
    const float l = c[0].x, r = c[1].x, t = c[0].y, b = c[2].y;
    if (cx0 <= l && cx1 >= r && t >= cy0 && cy1 >= b)
        return;
    const float L = std::max(l, cx0), R = std::min(r, cx1), T = std::max(t, cy0), B = std::min(b, cy1);
    if (!(L < R && T < B)) {
        // Nothing shows: triangles without area, colours and pairs kept.
        for (int i = 0; i < 4; ++i)
            c[i].x = c[i].y = c[i].z = 0.0f;
        return;
    }
    const float s0 = (L - l) / (r - l), s1 = (R - l) / (r - l);
    const float t0 = (T - t) / (b - t), t1 = (B - t) / (b - t);
    GuiQuad edges(c[0].pairs);
    QuadCorner &a0 = edges.corner[0], &a1 = edges.corner[1], &b0 = edges.corner[2], &b1 = edges.corner[3];
    gui_lerp_corner(a0, c[0], c[1], s0);
    gui_lerp_corner(a1, c[0], c[1], s1);
    gui_lerp_corner(b0, c[2], c[3], s0);
    gui_lerp_corner(b1, c[2], c[3], s1);
    gui_lerp_corner(c[0], a0, b0, t0);
    gui_lerp_corner(c[1], a1, b1, t0);
    gui_lerp_corner(c[2], a0, b0, t1);
    gui_lerp_corner(c[3], a1, b1, t1);
}

uint8_t* gui_write_vertex(uint8_t* out, float x, float y, float z, uint32_t color, const float* t, uint32_t pairs) {
    // Each word stored straight from its register, not through a copy on
    // the stack.
    std::memcpy(out, &x, 4);
    std::memcpy(out + 4, &y, 4);
    std::memcpy(out + 8, &z, 4);
    std::memcpy(out + 12, &color, 4);
    // One pair, a glyph's, is copied inline rather than through a call.
    if (pairs == 1)
        std::memcpy(out + 16, t, 8);
    else if (pairs)
        std::memcpy(out + 16, t, size_t(pairs) * 8);
    return out + 16 + size_t(pairs) * 8;
}

uint8_t* gui_write_quad(uint8_t* out, const GuiQuad& quad) {
    static constexpr int order[6] = {0, 2, 1, 1, 2, 3};
    for (int i : order) {
        const QuadCorner& c = quad.corner[i];
        out = gui_write_vertex(out, c.x, c.y, c.z, c.color, c.t, c.pairs);
    }
    return out;
}

uint8_t* gui_finish_quad(uint8_t* out, GuiQuad& quad, float rotation, float clip_x, float clip_y, float clip_width,
                         float clip_height) {
    if (rotation != 0.0f) {
        const float cx = (quad.corner[0].x + quad.corner[3].x) * 0.5f;
        const float cy = (quad.corner[0].y + quad.corner[3].y) * 0.5f;
        gui_rotate_corners(quad.corner, 4, cx, cy, rotation);
    } else {
        gui_clip_quad(quad, clip_x, clip_y, clip_width, clip_height);
    }
    return gui_write_quad(out, quad);
}

uint8_t* gui_write_quad_source(uint8_t* out, const QuadSource& source) {
    if (source.pairs > 1)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "source.pairs <= 1", "");
    GuiQuad quad(source.pairs);
    quad.set_rect(source.x, source.y, source.width, source.height, source.color);
    if (source.pairs == 1)
        for (int i = 0; i < 4; ++i) {
            quad.corner[i].t[0] = source.t[2 * i];
            quad.corner[i].t[1] = source.t[2 * i + 1];
        }
    return gui_finish_quad(out, quad, source.rotation, source.clip_x, source.clip_y, source.clip_width,
                           source.clip_height);
}

} // namespace kvl_gui
