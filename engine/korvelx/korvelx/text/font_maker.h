#pragma once
// FontMakerFont: a font read from the engine's own glyph table (".abc",
// versions 4 and 5): texture coordinates per glyph and a code map.
#include "korvelx/text/font.h"
#include "korvelx/script/binding/stiff_object.h"
#include "korvelx/materials/texture_handles.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvl {

class Archive;

class FontMakerFont : public Font, public StiffObject {
public:
    // The font texture is the texture named name. A file that does not open
    // fails "[FontMakerFont]Cant find abc file (path)"; an unknown version
    // leaves a font without glyphs.
    FontMakerFont(const std::string& path, const std::string& name);
    ~FontMakerFont() override;

    int32_t size() const override { return _size; }
    int32_t line_height() const override { return _line_height; }
    int32_t num_textures() const override { return 1; }
    int32_t texture_height(int32_t) const override { return _texture_height; }
    int32_t texture_width(int32_t) const override { return _texture_width; }
    bool texture_color(int32_t, uint32_t&) const override { return false; }
    Texture* texture(int32_t) const override { return _texture; }
    Glyph glyph(int32_t code) const override;
    bool has_glyph(int32_t code) const override;
    int32_t kerning(int32_t, int32_t) const override { return 0; }

    const std::vector<Glyph>& glyphs() const { return _glyphs; }
    const std::vector<std::pair<uint32_t, uint32_t>>& code_map() const { return _codes; }

private:
    void read_version5(Archive& file);
    void read_version4(Archive& file);
    // The code map's position of code, or -1.
    int32_t find_code(int32_t code) const;

    int32_t _texture_width = 256;
    int32_t _texture_height = 256;
    int32_t _size = 12;
    int32_t _line_height = 1;
    std::vector<Glyph> _glyphs;
    // (code, glyph index), ascending by code.
    std::vector<std::pair<uint32_t, uint32_t>> _codes;
    TextureHandles _textures;
    Texture* _texture = nullptr;
};

} // namespace kvl
