#pragma once
// Test-side fonts: an AngelCode ".fnt" file and its one page as an
// uncompressed 32-bit Targa, both written from one description. Each glyph's
// rectangle on the page is opaque white and the rest of the page clear, so a
// drawn glyph covers exactly its laid-out quad; a description with coverage
// (a rasterised font) has white texels whose alpha is that coverage instead.
#include "targa_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl_test {

struct FontPageGlyph {
    int32_t code = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t xoffset = 0, yoffset = 0, xadvance = 0;
};

struct FontPageDescription {
    std::string face;
    int32_t size = 16;
    int32_t line_height = 20;
    int32_t base = 16;
    int32_t page_width = 64;
    int32_t page_height = 64;
    std::string page_file;
    std::vector<FontPageGlyph> glyphs;
    // Per page texel, rows from the top, 0 to 255; empty: the glyphs' rectangles are solid.
    std::vector<uint8_t> coverage;

    const FontPageGlyph* find(int32_t code) const {
        for (const FontPageGlyph& g : glyphs)
            if (g.code == code)
                return &g;
        return nullptr;
    }
};

inline std::string font_page_fnt(const FontPageDescription& font) {
    const auto attribute = [](const char* name, int32_t value) {
        return std::string(" ") + name + "=\"" + std::to_string(value) + "\"";
    };
    std::string out = "<?xml version=\"1.0\"?>\n<font>\n";
    out += "  <info face=\"" + font.face + "\"" + attribute("size", font.size) + "/>\n";
    out += "  <common" + attribute("lineHeight", font.line_height) + attribute("base", font.base) +
           attribute("scaleW", font.page_width) + attribute("scaleH", font.page_height) + attribute("pages", 1) +
           "/>\n";
    out += "  <pages><page id=\"0\" file=\"" + font.page_file + "\"/></pages>\n";
    out += "  <chars" + attribute("count", static_cast<int32_t>(font.glyphs.size())) + ">\n";
    for (const FontPageGlyph& g : font.glyphs)
        out += "    <char" + attribute("id", g.code) + attribute("x", g.x) + attribute("y", g.y) +
               attribute("width", g.width) + attribute("height", g.height) + attribute("xoffset", g.xoffset) +
               attribute("yoffset", g.yoffset) + attribute("xadvance", g.xadvance) + attribute("page", 0) + "/>\n";
    out += "  </chars>\n</font>\n";
    return out;
}

// Rows top first (descriptor bit 0x20), blue, green, red, alpha per texel.
inline std::string font_page_targa(const FontPageDescription& font) {
    const auto w = static_cast<uint32_t>(font.page_width), h = static_cast<uint32_t>(font.page_height);
    const std::string bytes = targa_header_32(w, h);
    std::string texels(size_t{w} * h * 4, '\0');
    if (font.coverage.size() == size_t{w} * h) {
        for (size_t i = 0; i < font.coverage.size(); ++i)
            if (font.coverage[i] != 0)
                texels.replace(i * 4, 4, std::string{'\xFF', '\xFF', '\xFF', char(font.coverage[i])});
        return bytes + texels;
    }
    for (const FontPageGlyph& g : font.glyphs)
        for (int32_t y = g.y; y < g.y + g.height; ++y)
            for (int32_t x = g.x; x < g.x + g.width; ++x)
                if (x >= 0 && y >= 0 && uint32_t(x) < w && uint32_t(y) < h)
                    texels.replace((size_t(y) * w + size_t(x)) * 4, 4, 4, '\xFF');
    return bytes + texels;
}

} // namespace kvl_test
