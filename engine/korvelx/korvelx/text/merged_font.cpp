#include "korvelx/text/merged_font.h"

#include "korvelx/script/values/color_script.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/config/node.h"

#include <algorithm>
#include <string>

namespace kvl {

uint32_t merged_font_member_color(const std::string& text) {
    return parse_color_text(text, false).to_argb32();
}

MergedFont::MergedFont(const Node& entry, FontSource& source) : _source(&source) {
    static const idstring name_key("name");
    static const idstring color_key("color");
    try {
        for (const Node& child : entry.children()) {
            const idstring name = child.parameter_id(name_key);
            const bool has_color = child.has_parameter(color_key);
            const uint32_t color = has_color ? merged_font_member_color(child.parameter(color_key)) : 0;

            Font* font = source.get(name);
            // A name the cache cannot answer would leave a member that every
            // query reads through null: it is left out instead.
            if (!font) {
                log_err << "[MergedFont] No font named " << name.c_str() << ", left out of the merged font"
                        << std::endl;
                continue;
            }
            _fonts.push_back(font);
            _size = std::max(_size, font->size());
            _line_height = std::max(_line_height, font->line_height());
            _page_offsets.push_back(static_cast<int32_t>(_pages.size()));
            for (int32_t i = 0; i < font->num_textures(); ++i) {
                Page page;
                page.texture = font->texture(i);
                page.width = font->texture_width(i);
                page.height = font->texture_height(i);
                if (has_color) {
                    page.has_color = true;
                    page.color = color;
                } else {
                    page.has_color = font->texture_color(i, page.color);
                }
                _pages.push_back(page);
            }
        }
        KVL_CHECK_MSG(_fonts.size() > 0, "Must have at least one font.");
    } catch (...) {
        for (Font* font : _fonts)
            source.release(font);
        throw;
    }
}

MergedFont::~MergedFont() {
    for (Font* font : _fonts)
        _source->release(font);
}

const MergedFont::Page& MergedFont::page(int32_t index) const {
    KVL_CHECK_MSG(index >= 0 && static_cast<size_t>(index) < _pages.size(), "Font page out of range");
    return _pages[static_cast<size_t>(index)];
}

bool MergedFont::texture_color(int32_t index, uint32_t& color) const {
    const Page& p = page(index);
    if (!p.has_color)
        return false;
    color = p.color;
    return true;
}

Glyph MergedFont::glyph(int32_t code) const {
    for (size_t i = 0; i < _fonts.size(); ++i) {
        if (_fonts[i]->has_glyph(code)) {
            Glyph result = _fonts[i]->glyph(code);
            // The page byte wraps as the record holds it.
            result.page = static_cast<uint8_t>(result.page + static_cast<uint8_t>(_page_offsets[i]));
            return result;
        }
    }
    return _fonts.front()->glyph(code);
}

bool MergedFont::has_glyph(int32_t code) const {
    for (const Font* font : _fonts)
        if (font->has_glyph(code))
            return true;
    return false;
}

int32_t MergedFont::kerning(int32_t first, int32_t second) const { return _fonts.front()->kerning(first, second); }

} // namespace kvl
