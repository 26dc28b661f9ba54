#include "korvelx/merged_font.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace kvl {

MergedFont::MergedFont(std::vector<Font*> fonts) : _fonts(std::move(fonts)) {
    KVL_CHECK_MSG(!_fonts.empty(), "Must have at least one font.");
    for (const Font* font : _fonts) {
        _first_pages.push_back(_page_count);
        _page_count += font->num_textures();
    }
}

Glyph MergedFont::glyph(int32_t character) const {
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

bool MergedFont::has_glyph(int32_t character) const {
    for (const Font* font : _fonts)
        if (font->has_glyph(character))
            return true;
    return false;
}

int32_t MergedFont::kerning(int32_t first, int32_t second) const { return _fonts.front()->kerning(first, second); }

int32_t MergedFont::size() const {
    int32_t result = 0;
    for (const Font* font : _fonts)
        result = std::max(result, font->size());
    return result;
}

int32_t MergedFont::line_height() const {
    int32_t result = 0;
    for (const Font* font : _fonts)
        result = std::max(result, font->line_height());
    return result;
}

const Font* MergedFont::page_owner(int32_t index, int32_t& member_page) const {
    for (size_t i = _fonts.size(); i-- > 0;) {
        if (index >= static_cast<int32_t>(_first_pages[i])) {
            member_page = index - static_cast<int32_t>(_first_pages[i]);
            return member_page < _fonts[i]->num_textures() ? _fonts[i] : nullptr;
        }
    }
    return nullptr;
}

int32_t MergedFont::texture_height(int32_t index) const {
    int32_t page = 0;
    const Font* owner = page_owner(index, page);
    return owner ? owner->texture_height(page) : 0;
}

int32_t MergedFont::texture_width(int32_t index) const {
    int32_t page = 0;
    const Font* owner = page_owner(index, page);
    return owner ? owner->texture_width(page) : 0;
}

bool MergedFont::texture_color(int32_t index, uint32_t& color) const {
    int32_t page = 0;
    const Font* owner = page_owner(index, page);
    return owner ? owner->texture_color(page, color) : false;
}

Texture* MergedFont::texture(int32_t index) const {
    int32_t page = 0;
    const Font* owner = page_owner(index, page);
    return owner ? owner->texture(page) : nullptr;
}

} // namespace kvl
