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
    Glyph glyph(uint32_t character) const override;
    bool has_glyph(uint32_t character) const override;
    // The first font's kerning only.
    float kerning(uint32_t first, uint32_t second) const override;
    uint32_t num_textures() const override { return _page_count; }

    const std::vector<Font*>& fonts() const { return _fonts; }
    const std::vector<uint32_t>& first_pages() const { return _first_pages; }

private:
    std::vector<Font*> _fonts;
    std::vector<uint32_t> _first_pages;
    uint32_t _page_count = 0;
};

} // namespace kvl
