#pragma once
// MergedFont: several fonts answering as one, in priority order. Their pages
// are listed one font after the other, so a glyph's page index is raised by
// the first page of the font that gives it.
#include "korvelx/font.h"

#include <cstdint>
#include <vector>

namespace kvl {

class MergedFont : public Font {
public:
    // The fonts are not owned; at least one ("Must have at least one font.").
    explicit MergedFont(std::vector<Font*> fonts);

    // From the first font that has the character; when none has it, the first
    // font's own answer (its substitute) unchanged.
    Glyph glyph(int32_t character) const override;
    bool has_glyph(int32_t character) const override;
    // The first font's kerning only.
    int32_t kerning(int32_t first, int32_t second) const override;
    int32_t num_textures() const override { return static_cast<int32_t>(_page_count); }
    // The largest of the members.
    int32_t size() const override;
    int32_t line_height() const override;
    // Page index reads the member that holds that page.
    int32_t texture_height(int32_t index) const override;
    int32_t texture_width(int32_t index) const override;
    bool texture_color(int32_t index, uint32_t& color) const override;
    Texture* texture(int32_t index) const override;

    const std::vector<Font*>& fonts() const { return _fonts; }
    const std::vector<uint32_t>& first_pages() const { return _first_pages; }

private:
    // The member holding a merged page and the page's index in it; null when out of range.
    const Font* page_owner(int32_t index, int32_t& member_page) const;

    std::vector<Font*> _fonts;
    std::vector<uint32_t> _first_pages;
    uint32_t _page_count = 0;
};

} // namespace kvl
