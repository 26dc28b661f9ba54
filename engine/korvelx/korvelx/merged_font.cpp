#include "korvelx/merged_font.h"

#include "korvelx/utility/error.h"

namespace kvl {

MergedFont::MergedFont(std::vector<Font*> fonts) : _fonts(std::move(fonts)) {
    KVL_CHECK_MSG(!_fonts.empty(), "Must have at least one font.");
    for (const Font* font : _fonts) {
        _first_pages.push_back(_page_count);
        _page_count += font->num_textures();
    }
}

Glyph MergedFont::glyph(uint32_t character) const {
    for (size_t i = 0; i < _fonts.size(); ++i) {
        if (_fonts[i]->has_glyph(character)) {
            Glyph result = _fonts[i]->glyph(character);
            // 8-bit arithmetic, as the record's page byte holds it.
            result.page = static_cast<uint8_t>(result.page + static_cast<uint8_t>(_first_pages[i] & 0xFF));
            return result;
        }
    }
    return _fonts.front()->glyph(character);
}

bool MergedFont::has_glyph(uint32_t character) const {
    for (const Font* font : _fonts)
        if (font->has_glyph(character))
            return true;
    return false;
}

float MergedFont::kerning(uint32_t first, uint32_t second) const { return _fonts.front()->kerning(first, second); }

} // namespace kvl
