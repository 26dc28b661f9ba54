#pragma once
// Test-side font: glyphs by code, metrics and pages set by the test. A code
// without a glyph answers "?" when there is one, else the first glyph added.
#include "korvelx/text/font.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kvl_test {

inline kvl::Glyph fixture_glyph(uint8_t xadvance, uint8_t width, uint8_t height, uint16_t x = 0, uint16_t y = 0,
                                uint8_t page = 0) {
    kvl::Glyph g;
    g.page = page;
    g.width = width;
    g.height = height;
    g.xadvance = xadvance;
    g.x = x;
    g.y = y;
    return g;
}

class TextFixtureFont : public kvl::Font {
public:
    TextFixtureFont(int32_t size, int32_t line_height, int32_t pages = 1, int32_t texture_width = 100,
                    int32_t texture_height = 50)
        : _size(size), _line_height(line_height), _pages(pages), _texture_width(texture_width),
          _texture_height(texture_height) {}

    void add(int32_t code, const kvl::Glyph& glyph) {
        if (_glyphs.empty())
            _first = code;
        _glyphs[code] = glyph;
    }
    void add_kerning(int32_t first, int32_t second, int32_t amount) { _kernings[{first, second}] = amount; }
    // Every page answers this colour as its own.
    void set_page_color(uint32_t color) {
        _has_color = true;
        _color = color;
    }

    int32_t size() const override { return _size; }
    int32_t line_height() const override { return _line_height; }
    int32_t num_textures() const override { return _pages; }
    int32_t texture_height(int32_t) const override { return _texture_height; }
    int32_t texture_width(int32_t) const override { return _texture_width; }
    bool texture_color(int32_t, uint32_t& color) const override {
        if (_has_color)
            color = _color;
        return _has_color;
    }
    kvl::Texture* texture(int32_t index) const override {
        return reinterpret_cast<kvl::Texture*>(const_cast<int32_t*>(&_page_tags[index % 4]));
    }
    kvl::Glyph glyph(int32_t code) const override {
        auto found = _glyphs.find(code);
        if (found == _glyphs.end())
            found = _glyphs.find('?');
        if (found == _glyphs.end())
            found = _glyphs.find(_first);
        return found == _glyphs.end() ? kvl::Glyph{} : found->second;
    }
    bool has_glyph(int32_t code) const override { return _glyphs.count(code) != 0; }
    int32_t kerning(int32_t first, int32_t second) const override {
        const auto found = _kernings.find({first, second});
        return found == _kernings.end() ? 0 : found->second;
    }

private:
    int32_t _size;
    int32_t _line_height;
    int32_t _pages;
    int32_t _texture_width;
    int32_t _texture_height;
    bool _has_color = false;
    uint32_t _color = 0;
    int32_t _first = 0;
    // Distinct addresses that stand for the pages' textures.
    int32_t _page_tags[4] = {};
    std::map<int32_t, kvl::Glyph> _glyphs;
    std::map<std::pair<int32_t, int32_t>, int32_t> _kernings;
};

} // namespace kvl_test
