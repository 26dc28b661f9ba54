#pragma once
// The layout of a workspace text: the text record that scripts write and the
// formatted record of lines and glyph cells made from it and the object's
// rectangle. Character indices count decoded UTF-8 characters everywhere.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace kvl {
class Font;
}

namespace kvl_gui {

struct TextColorRange {
    int32_t begin = 0;
    int32_t end = 0; // exclusive
    bool has_color = false;
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

enum TextAlign : int32_t { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTER = 2, ALIGN_JUSTIFIED = 3 };
enum TextVertical : int32_t { VERTICAL_CENTER = 2, VERTICAL_TOP = 4, VERTICAL_BOTTOM = 5 };

struct TextRecord {
    int32_t version = 0;
    std::string text;
    std::vector<TextColorRange> color_ranges;
    kvl::Font* font = nullptr;
    float font_scale = 1.0f;
    bool monospace = false;
    float kern = 0.0f;
    // Kept with the record; drawing takes the object's colour.
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    bool wrap = false;
    bool word_wrap = true;
    int32_t align = ALIGN_LEFT;
    int32_t vertical = VERTICAL_TOP;
    float font_size = 0.0f;
    int32_t selection_start = 0;
    int32_t selection_end = 0;
    float selection_color[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    float rotation = 0.0f;
    // The owner's name for reports (a gui object's name); not laid out.
    std::string name;
};

struct TextCell {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

struct LaidGlyph {
    int32_t code = 0;
    float advance = 0.0f;
    int32_t index = 0;
    uint32_t color = 0;
    bool has_color = false;
    int32_t page = 0;
    // The glyph's texels on its page.
    uint16_t texel_x = 0, texel_y = 0;
    uint8_t texel_width = 0, texel_height = 0;
    TextCell quad; // drawing rectangle
    TextCell cell; // caret and hit-test rectangle
};

struct TextLine {
    // Glyphs join at either end when wrapping moves them.
    std::deque<LaidGlyph> glyphs;
    float width = 0.0f;
    int32_t spaces = 0;
    bool wrapped = false;
    int32_t first = 0;
    uint32_t first_color = 0;
    TextCell place;
};

struct TextFormatted {
    int32_t version = -1;
    std::vector<int32_t> page_glyphs;
    float width = 0.0f;
    float height = 0.0f;
    std::vector<TextLine> lines;
};

// The advance monospace and justification use: the font's size.
int32_t text_fixed_advance(const kvl::Font& font);
// font_size when above 0, else the font's line height x scale (0 without a font).
float text_line_height(const TextRecord& record);
// Lays record out into the rectangle (x, y, width, height).
void text_lay_out(TextFormatted& out, const TextRecord& record, float x, float y, float width, float height);

// Characters of UTF-8 text.
int32_t text_character_count(const std::string& text);
// The byte where character index starts (the size at or past the end).
size_t text_byte_of(const std::string& text, int32_t index);

} // namespace kvl_gui
