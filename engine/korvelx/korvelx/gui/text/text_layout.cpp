#include "korvelx/gui/text/text_layout.h"

#include "korvelx/text/font.h"
#include "korvelx/utility/maths/color.h"
#include "korvelx/utility/text/utf8.h"

#include <cmath>

namespace kvl_gui {

namespace text_layout_detail {

constexpr int32_t SPACE = 32;
constexpr int32_t LINE_FEED = 10;

const TextColorRange* style_at(const TextRecord& record, int32_t index) {
    for (const TextColorRange& range : record.color_ranges)
        if (range.begin <= index && index < range.end)
            return &range;
    return nullptr;
}

uint32_t packed(const float* c) { return kvl::Color::to_argb32(c[0], c[1], c[2], c[3]); }

void drop_trailing_spaces(TextLine& line) {
    while (!line.glyphs.empty() && line.glyphs.back().code == SPACE) {
        line.width -= line.glyphs.back().advance;
        --line.spaces;
        line.glyphs.pop_back();
    }
}

void start_line(std::vector<TextLine>& lines, const TextRecord& record, int32_t first) {
    TextLine& line = lines.emplace_back();
    line.first = first;
    const TextColorRange* style = style_at(record, first);
    line.first_color = style && style->has_color ? packed(style->color) : 0;
}

// Moves glyphs from the end of the overflowing line to the front of a new one.
void wrap_line(std::vector<TextLine>& lines, const TextRecord& record, int32_t next_index) {
    lines.back().wrapped = true;
    TextLine moved;
    TextLine& full = lines.back();
    const bool by_word = record.word_wrap && full.spaces > 0;
    // By word: back to the last space (none move when a space overflowed).
    while (!full.glyphs.empty() && (by_word ? full.glyphs.back().code != SPACE : moved.glyphs.empty())) {
        LaidGlyph glyph = full.glyphs.back();
        full.glyphs.pop_back();
        full.width -= glyph.advance;
        moved.width += glyph.advance;
        if (glyph.code == SPACE) {
            --full.spaces;
            ++moved.spaces;
        }
        moved.glyphs.push_front(glyph);
    }
    drop_trailing_spaces(full);
    start_line(lines, record, moved.glyphs.empty() ? next_index : moved.glyphs.front().index);
    TextLine& line = lines.back();
    line.glyphs = std::move(moved.glyphs);
    line.width = moved.width;
    line.spaces = moved.spaces;
}

// Halved, and truncated to a whole unit when the amount was whole.
float half_of(float amount) {
    if (amount == std::trunc(amount))
        return std::trunc(amount / 2.0f);
    return amount / 2.0f;
}

} // namespace text_layout_detail

int32_t text_fixed_advance(const kvl::Font& font) { return font.size(); }

float text_line_height(const TextRecord& record) {
    if (record.font_size > 0.0f)
        return record.font_size;
    return record.font ? float(record.font->line_height()) * record.font_scale : 0.0f;
}

int32_t text_character_count(const std::string& text) {
    int32_t count = 0;
    const char* at = text.c_str();
    while (*at) {
        int32_t code = 0;
        at = kvl::utf8_decode(at, code);
        ++count;
    }
    return count;
}

size_t text_byte_of(const std::string& text, int32_t index) {
    const char* at = text.c_str();
    for (int32_t i = 0; i < index && *at; ++i) {
        int32_t code = 0;
        at = kvl::utf8_decode(at, code);
    }
    return size_t(at - text.c_str());
}

void text_lay_out(TextFormatted& out, const TextRecord& record, float x, float y, float width, float height) {
    using namespace text_layout_detail;
    const kvl::Font* font = record.font;
    out.lines.clear();
    out.page_glyphs.assign(font ? size_t(std::max(font->num_textures(), 0)) : 0u, 0);
    out.width = 0.0f;
    const float line_height = text_line_height(record);
    // Nothing to lay out: one line's height, and laid out again next time.
    if (record.text.empty() || !font) {
        out.height = line_height;
        return;
    }
    const float scale = record.font_scale;
    const float fixed = float(text_fixed_advance(*font));
    start_line(out.lines, record, 0);
    int32_t index = 0;
    for (const char* at = record.text.c_str(); *at; ++index) {
        int32_t code = 0;
        at = kvl::utf8_decode(at, code);
        if (code == LINE_FEED) {
            drop_trailing_spaces(out.lines.back());
            start_line(out.lines, record, index + 1);
            continue;
        }
        const kvl::Glyph source = font->glyph(code);
        const TextColorRange* style = style_at(record, index);
        LaidGlyph glyph;
        glyph.code = code;
        glyph.index = index;
        glyph.page = source.page;
        glyph.texel_x = source.x;
        glyph.texel_y = source.y;
        glyph.texel_width = source.width;
        glyph.texel_height = source.height;
        glyph.advance = (record.kern + (record.monospace ? fixed : float(source.xadvance))) * scale;
        glyph.has_color = style && style->has_color;
        glyph.color = glyph.has_color ? packed(style->color) : 0;
        // The drawing rectangle's offsets and size; the pen adds x and y below.
        glyph.quad = {float(source.xoffset) * scale, float(source.yoffset) * scale, float(source.width) * scale,
                      float(source.height) * scale};
        TextLine& line = out.lines.back();
        line.glyphs.push_back(glyph);
        line.width += glyph.advance;
        if (code == SPACE)
            ++line.spaces;
        if (record.wrap && line.width > width)
            wrap_line(out.lines, record, index + 1);
    }
    while (!out.lines.empty() && out.lines.back().glyphs.empty())
        out.lines.pop_back();

    for (const TextLine& line : out.lines) {
        for (const LaidGlyph& glyph : line.glyphs)
            if (glyph.page >= 0 && size_t(glyph.page) < out.page_glyphs.size())
                ++out.page_glyphs[size_t(glyph.page)];
        out.width = std::max(out.width, line.width);
    }
    out.height = line_height * float(out.lines.size());

    float pen_y = y;
    const float free_height = height - out.height;
    if (record.vertical == VERTICAL_CENTER)
        pen_y += half_of(free_height);
    else if (record.vertical == VERTICAL_BOTTOM)
        pen_y += free_height;

    for (TextLine& line : out.lines) {
        const float free = width - line.width;
        float pen_x = x;
        float space_extra = 0.0f, gap_extra = 0.0f;
        if (record.align == ALIGN_RIGHT) {
            pen_x += free;
        } else if (record.align == ALIGN_CENTER) {
            pen_x += half_of(free);
        } else if (record.align == ALIGN_JUSTIFIED && line.wrapped) {
            const float s = float(line.spaces);
            const float j = fixed * scale;
            if (free < s * j) {
                if (line.spaces > 0)
                    space_extra = free / s;
            } else {
                space_extra = j;
                // A line of one glyph has no gap to widen.
                if (line.glyphs.size() > 1)
                    gap_extra = (free - s * j) / float(line.glyphs.size() - 1);
            }
        }
        line.place = {pen_x, pen_y, line.width, line_height};
        for (LaidGlyph& glyph : line.glyphs) {
            glyph.quad.x += pen_x;
            glyph.quad.y += pen_y;
            glyph.cell = {pen_x, pen_y, glyph.advance, line_height};
            pen_x += glyph.advance + gap_extra;
            if (glyph.code == SPACE)
                pen_x += space_extra;
        }
        pen_y += line_height;
    }
    out.version = record.version;
}

} // namespace kvl_gui
