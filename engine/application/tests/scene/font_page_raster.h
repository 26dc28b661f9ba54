#pragma once
// A font page rasterised from a real font through FreeType: printable ASCII
// at one pixel size, each glyph's coverage with a clear texel around it (so
// filtering never reads a neighbour), packed in rows on one page. The
// description's metrics are the font's own: advances, bearings, ascender
// and line height in whole pixels.
#include "font_page_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <string>

namespace kvl_test {

// An empty description (no glyphs) when the font file cannot be read.
inline FontPageDescription rasterise_font_page(const std::string& font_file, const std::string& face_name,
                                               int32_t pixel_size, int32_t page_width, int32_t page_height,
                                               const std::string& page_file) {
    FontPageDescription font;
    font.face = face_name;
    font.size = pixel_size;
    font.page_width = page_width;
    font.page_height = page_height;
    font.page_file = page_file;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return font;
    FT_Face face = nullptr;
    if (FT_New_Face(library, font_file.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixel_size)) != 0) {
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
        return font;
    }
    font.base = int32_t(face->size->metrics.ascender >> 6);
    font.line_height = int32_t(face->size->metrics.height >> 6);
    font.coverage.assign(size_t(page_width) * size_t(page_height), 0);
    int32_t pen_x = 0, pen_y = 0, row_height = 0;
    for (int32_t code = ' '; code <= '~'; ++code) {
        if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        FontPageGlyph glyph;
        glyph.code = code;
        glyph.xadvance = int32_t((slot->advance.x + 32) >> 6);
        if (bitmap.width == 0 || bitmap.rows == 0) {
            font.glyphs.push_back(glyph);
            continue;
        }
        // The glyph's box holds a clear texel on every side.
        const int32_t width = int32_t(bitmap.width) + 2, height = int32_t(bitmap.rows) + 2;
        if (pen_x + width > page_width) {
            pen_x = 0;
            pen_y += row_height;
            row_height = 0;
        }
        if (pen_y + height > page_height)
            break; // the page is full: the glyphs so far
        glyph.x = pen_x;
        glyph.y = pen_y;
        glyph.width = width;
        glyph.height = height;
        glyph.xoffset = slot->bitmap_left - 1;
        glyph.yoffset = font.base - slot->bitmap_top - 1;
        for (uint32_t y = 0; y < bitmap.rows; ++y)
            for (uint32_t x = 0; x < bitmap.width; ++x)
                font.coverage[size_t(pen_y + 1 + int32_t(y)) * size_t(page_width) + size_t(pen_x + 1 + int32_t(x))] =
                    bitmap.buffer[size_t(y) * size_t(std::abs(bitmap.pitch)) + x];
        font.glyphs.push_back(glyph);
        pen_x += width;
        row_height = std::max(row_height, height);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return font;
}

} // namespace kvl_test
