#pragma once
// Font: maps 16-bit character codes to glyph rectangles on the font's
// textures and gives the metrics that text layout needs. Codes are UTF-16
// units passed as 32-bit integers.
#include <cstdint>
#include <memory>
#include <string>

namespace kvl {

class CustomSP;
class Texture;

// The character a font draws in place of one it lacks, for the whole process:
// '?' until a script sets another ("set_default_letter").
int32_t default_letter();
void set_default_letter(int32_t letter);

// One glyph; the same 10 bytes in memory and in compiled font blobs.
struct Glyph {
    uint8_t page = 0;     // texture holding the glyph
    uint8_t width = 1;    // texels
    uint8_t height = 1;   // texels
    uint8_t xadvance = 1; // pen advance in pixels
    int8_t xoffset = 0;   // from the pen
    int8_t yoffset = 0;   // from the top of the line
    uint16_t x = 0;       // left edge in the texture
    uint16_t y = 0;       // top edge in the texture
};
static_assert(sizeof(Glyph) == 10, "glyphs are stored in font blobs as they are");

class Font {
public:
    Font();
    virtual ~Font();
    // A copy makes its own page source when it needs one.
    Font(const Font&);
    Font& operator=(const Font&);
    // Pixels; layout divides glyph metrics by it.
    virtual int32_t size() const = 0;
    virtual int32_t line_height() const = 0;
    virtual int32_t num_textures() const = 0;
    virtual int32_t texture_height(int32_t index) const = 0;
    virtual int32_t texture_width(int32_t index) const = 0;
    // True, with a packed ARGB colour, when texture index carries a colour of its own.
    virtual bool texture_color(int32_t index, uint32_t& color) const = 0;
    virtual Texture* texture(int32_t index) const = 0;
    // The code's glyph, else the font's fallback.
    virtual Glyph glyph(int32_t code) const = 0;
    // Whether the code has a glyph of its own.
    virtual bool has_glyph(int32_t code) const = 0;
    // Extra advance in pixels between two codes, 0 when none.
    virtual int32_t kerning(int32_t first, int32_t second) const = 0;
    // The shader-parameter source that gives the font's page to the shader:
    // every texture variable reads page 0. Made on first use; null for a
    // font of more than one page.
    virtual CustomSP* custom_source();

    // Sum of the advances of the text's glyphs (fallbacks included, no
    // kerning), added in float and truncated.
    int32_t text_width(const std::string& utf8) const;

private:
    std::unique_ptr<CustomSP> _page_source;
};

} // namespace kvl
