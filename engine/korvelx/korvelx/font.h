#pragma once
// Font: what text drawing asks of a font. A glyph record's first byte names
// the texture page that holds the glyph; a font answers a character it lacks
// with its own substitute glyph.
#include <cstdint>

namespace kvl {

class CustomSP;

struct Glyph {
    uint8_t page = 0;
    // Texture rectangle (u0, v0, u1, v1), size in layout units and advance.
    float uv[4] = {};
    float width = 0.0f;
    float height = 0.0f;
    float advance = 0.0f;
};

class Font {
public:
    virtual ~Font() = default;
    virtual Glyph glyph(uint32_t character) const = 0;
    virtual bool has_glyph(uint32_t character) const = 0;
    virtual float kerning(uint32_t first, uint32_t second) const = 0;
    virtual uint32_t num_textures() const = 0;
    // The shader-parameter source that gives the font's page to the shader.
    virtual CustomSP* custom_source() { return nullptr; }
};

} // namespace kvl
