#pragma once
// The quad pipeline that the rectangle, bitmap, multi-bitmap and gradient
// share: four corners in workspace units with a packed colour and their
// texture-coordinate pairs, rotated about a centre or clipped to the clip
// rectangle, written as two triangles over corners 0, 2, 1 and 1, 2, 3.
#include <cstdint>
#include <vector>

namespace kvl_gui {

struct QuadCorner {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    uint32_t color = 0;
    // Two floats a pair, pairs of them; the storage belongs to a GuiQuad.
    uint32_t pairs = 0;
    float* t = nullptr;
};

// Four corners with room for their pairs (on the stack up to four pairs).
// Made and set inline, so that a quad set whole costs no zeroing first.
class GuiQuad {
public:
    explicit GuiQuad(uint32_t pairs) {
        for (int i = 0; i < 4; ++i) {
            corner[i].pairs = pairs;
            corner[i].t = _inline + size_t(i) * 2 * pairs;
        }
        if (pairs > INLINE_PAIRS)
            place_pairs_on_heap(pairs);
    }
    GuiQuad(const GuiQuad&) = delete;
    GuiQuad& operator=(const GuiQuad&) = delete;

    QuadCorner corner[4];

    // Corners 0 (x, y), 1 (x + w, y), 2 (x, y + h), 3 (x + w, y + h), z 0,
    // all in one colour.
    void set_rect(float x, float y, float width, float height, uint32_t color) {
        const float xs[4] = {x, x + width, x, x + width};
        const float ys[4] = {y, y, y + height, y + height};
        for (int i = 0; i < 4; ++i) {
            corner[i].x = xs[i];
            corner[i].y = ys[i];
            corner[i].z = 0.0f;
            corner[i].color = color;
        }
    }

private:
    static constexpr uint32_t INLINE_PAIRS = 4;
    void place_pairs_on_heap(uint32_t pairs);

    float _inline[4 * 2 * INLINE_PAIRS];
    std::vector<float> _heap;
};

// What a plain or single-textured quad's vertices follow from: its rect, clip
// rectangle, packed colour, rotation and, with one pair, the texture
// coordinates of corners 0 to 3. The merger keeps one for each such quad, so
// that a colour or texture-coordinate change is written without reading the
// object.
struct QuadSource {
    // First: the merger keeps the record right after an entry's first
    // fields, and a colour change then stays on that line.
    uint32_t color = 0;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    float clip_x = 0.0f, clip_y = 0.0f, clip_width = 0.0f, clip_height = 0.0f;
    float rotation = 0.0f;
    uint32_t pairs = 0;
    float t[8] = {};
};

// The quad's six vertices, rotated about the middle of corners 0 and 3, or
// else clipped; returns the position after them.
uint8_t* gui_write_quad_source(uint8_t* out, const QuadSource& source);

// Per channel through 0..1 and back to bytes; positions and pairs linearly.
// Corners of different pair counts are an internal error.
void gui_lerp_corner(QuadCorner& out, const QuadCorner& a, const QuadCorner& b, float f);
uint32_t gui_lerp_color(uint32_t a, uint32_t b, float f);

// Rotates the corners about (cx, cy) by the angle (radians).
void gui_rotate_corners(QuadCorner* corners, int count, float cx, float cy, float angle);

// Clips to the rectangle; a quad with nothing inside collapses to the origin.
void gui_clip_quad(GuiQuad& quad, float clip_x, float clip_y, float clip_width, float clip_height);

// Rotated about the middle of corners 0 and 3 (a rotation other than 0), or
// else clipped; then written as by gui_write_quad.
uint8_t* gui_finish_quad(uint8_t* out, GuiQuad& quad, float rotation, float clip_x, float clip_y, float clip_width,
                         float clip_height);

// Six vertices of 16 + 8 x pairs bytes; returns the position after them.
uint8_t* gui_write_quad(uint8_t* out, const GuiQuad& quad);

// One vertex: position, colour, the pairs.
uint8_t* gui_write_vertex(uint8_t* out, float x, float y, float z, uint32_t color, const float* t, uint32_t pairs);

} // namespace kvl_gui
