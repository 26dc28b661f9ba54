#pragma once
// MergedFont: several fonts answering as one name, so that one name can cover
// several character sets. The first member that has a code's glyph gives it.
// The members' pages are listed one member after the other, so a member's
// glyph page is raised by the number of pages listed before that member.
#include "korvelx/collections/idstring.h"
#include "korvelx/text/font.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Node;

// Where a merged font takes its members by name and gives them back: the
// font cache. A name may answer null.
class FontSource {
public:
    virtual ~FontSource() = default;
    virtual Font* get(idstring name) = 0;
    virtual void release(Font* font) = 0;
};

class MergedFont : public Font {
public:
    // One member per child of the entry (whatever its name): the
    // font named by "name", with the colour of "color" for all its pages when
    // given. Fails "Must have at least one font." without members.
    MergedFont(const Node& entry, FontSource& source);
    // Gives every member back to the source, one use each.
    ~MergedFont() override;
    MergedFont(const MergedFont&) = delete;
    MergedFont& operator=(const MergedFont&) = delete;

    // The largest of the members'.
    int32_t size() const override { return _size; }
    int32_t line_height() const override { return _line_height; }
    int32_t num_textures() const override { return static_cast<int32_t>(_pages.size()); }
    int32_t texture_height(int32_t index) const override { return page(index).height; }
    int32_t texture_width(int32_t index) const override { return page(index).width; }
    bool texture_color(int32_t index, uint32_t& color) const override;
    Texture* texture(int32_t index) const override { return page(index).texture; }
    // When no member has the code: member 0's own fallback, page unchanged.
    Glyph glyph(int32_t code) const override;
    bool has_glyph(int32_t code) const override;
    // Member 0's kerning only.
    int32_t kerning(int32_t first, int32_t second) const override;

    const std::vector<Font*>& fonts() const { return _fonts; }
    const std::vector<int32_t>& page_offsets() const { return _page_offsets; }

private:
    struct Page {
        Texture* texture = nullptr;
        int32_t width = 0;
        int32_t height = 0;
        bool has_color = false;
        uint32_t color = 0;
    };
    const Page& page(int32_t index) const;

    FontSource* _source;
    std::vector<Font*> _fonts;
    int32_t _size = 0;
    int32_t _line_height = 0;
    std::vector<Page> _pages;
    std::vector<int32_t> _page_offsets;
};

// The packed ARGB colour of a member's "color" text: hexadecimal without a
// space, else numbers on a 0 to 255 scale, or on a 0 to 1 scale when the text
// holds a ".".
uint32_t merged_font_member_color(const std::string& text);

} // namespace kvl
