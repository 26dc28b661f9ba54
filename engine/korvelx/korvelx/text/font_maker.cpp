#include "korvelx/text/font_maker.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvl {

namespace {

template <class T>
T abc_read(Archive& file) {
    T value;
    file.checked_read(&value, sizeof(T));
    return value;
}

// Truncated toward zero; values no field can hold (and NaN) become 0 first,
// so that the cut to the field's width is defined.
int64_t abc_trunc(float value) {
    if (!(std::fabs(value) < 9.0e18f))
        return 0;
    return static_cast<int64_t>(value);
}

// x + 0.5 truncated toward zero.
int64_t abc_round(float value) { return abc_trunc(value + 0.5f); }

struct AbcCorners {
    float u_left, v_top, u_right, v_bottom;
};

Glyph abc_glyph(int64_t x, int64_t y, int64_t width, int64_t height, int16_t advance) {
    Glyph g;
    g.x = static_cast<uint16_t>(x);
    g.y = static_cast<uint16_t>(y);
    g.width = static_cast<uint8_t>(width);
    g.height = static_cast<uint8_t>(height);
    g.xadvance = static_cast<uint8_t>(advance);
    return g;
}

} // namespace

FontMakerFont::FontMakerFont(const std::string& path, const std::string& name) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    Archive file = files ? files->open(path, "r", "", 0) : Archive();
    if (!is_valid_archive(file))
        throw ErrorWithCStack("[FontMakerFont]Cant find abc file (" + path + ")");
    _texture = _textures.get(name, 0, 1);
    const uint32_t version = abc_read<uint32_t>(file);
    if (version == 5)
        read_version5(file);
    else if (version == 4)
        read_version4(file);
    else
        log_err << "font file " << path << " has unknown version number" << std::endl;
}

// The handles release all their textures as they go.
FontMakerFont::~FontMakerFont() = default;

void FontMakerFont::read_version5(Archive& file) {
    _size = static_cast<int32_t>(abc_trunc(abc_read<float>(file)));
    abc_read<uint64_t>(file);
    _line_height = static_cast<int32_t>(abc_trunc(abc_read<float>(file)));
    const uint32_t highest = abc_read<uint16_t>(file);
    file.check_count(uint64_t{highest} + 1, 2);
    for (uint32_t code = 0; code <= highest; ++code) {
        const uint16_t entry = abc_read<uint16_t>(file);
        if (entry != 0)
            _codes.emplace_back(code, entry);
    }
    const uint32_t count = abc_read<uint32_t>(file);
    file.check_count(count, 24);
    std::vector<AbcCorners> corners(count);
    std::vector<int16_t> widths(count), advances(count);
    // Sums in double: no glyph count or coordinate can overflow them.
    double sum_w = 0, sum_p = 0, sum_h = 0;
    for (uint32_t i = 0; i < count; ++i) {
        file.checked_read(&corners[i], sizeof(AbcCorners));
        abc_read<int16_t>(file);
        widths[i] = abc_read<int16_t>(file);
        advances[i] = abc_read<int16_t>(file);
        abc_read<int16_t>(file);
        sum_w += static_cast<double>(abc_round(4096.0f * (corners[i].u_right - corners[i].u_left)));
        sum_p += widths[i];
        sum_h += static_cast<double>(abc_round(4096.0f * (corners[i].v_bottom - corners[i].v_top)));
    }
    // The file keeps no texture size: it is estimated from the glyphs,
    // taking every glyph's pixel height as the font size. Zero sums keep
    // the default size.
    if (count > 0 && sum_w != 0 && sum_p != 0 && sum_h != 0 && _size != 0) {
        const float g = static_cast<float>(count);
        const int64_t w = abc_round(4096.0f / ((static_cast<float>(sum_w) / g) / (static_cast<float>(sum_p) / g)));
        const int64_t h = abc_round(4096.0f / ((static_cast<float>(sum_h) / g) / static_cast<float>(_size)));
        if (w > 0 && w <= INT32_MAX && h > 0 && h <= INT32_MAX) {
            _texture_width = static_cast<int32_t>(w);
            _texture_height = static_cast<int32_t>(h);
        }
    }
    const float tw = static_cast<float>(_texture_width), th = static_cast<float>(_texture_height);
    _glyphs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const AbcCorners& c = corners[i];
        _glyphs.push_back(abc_glyph(abc_round(tw * c.u_left), abc_round(th * c.v_top),
                                    abc_round(tw * (c.u_right - c.u_left)), abc_round(th * (c.v_bottom - c.v_top)),
                                    advances[i]));
    }
}

void FontMakerFont::read_version4(Archive& file) {
    _size = static_cast<int32_t>(abc_read<uint32_t>(file));
    _line_height = _size;
    _texture_width = static_cast<int32_t>(abc_read<uint32_t>(file));
    _texture_height = static_cast<int32_t>(abc_read<uint32_t>(file));
    abc_read<uint32_t>(file);
    const uint32_t first = abc_read<uint16_t>(file);
    abc_read<uint16_t>(file);
    const uint32_t count = abc_read<uint32_t>(file);
    file.check_count(count, 22);
    const float tw = static_cast<float>(_texture_width), th = static_cast<float>(_texture_height);
    _glyphs.reserve(count);
    _codes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        AbcCorners c;
        file.checked_read(&c, sizeof(c));
        abc_read<int16_t>(file);
        abc_read<int16_t>(file);
        const int16_t advance = abc_read<int16_t>(file);
        _glyphs.push_back(abc_glyph(abc_trunc(tw * c.u_left), abc_trunc(th * c.v_top),
                                    abc_trunc(tw * (c.u_right - c.u_left)), abc_trunc(th * (c.v_bottom - c.v_top)),
                                    advance));
        _codes.emplace_back(first + i, i);
    }
}

int32_t FontMakerFont::find_code(int32_t code) const {
    const auto at = std::lower_bound(_codes.begin(), _codes.end(), static_cast<uint32_t>(code),
                                     [](const std::pair<uint32_t, uint32_t>& entry, uint32_t c) { return entry.first < c; });
    return at != _codes.end() && at->first == static_cast<uint32_t>(code) ? static_cast<int32_t>(at - _codes.begin()) : -1;
}

Glyph FontMakerFont::glyph(int32_t code) const {
    int32_t at = find_code(code);
    if (at < 0)
        at = find_code(default_letter());
    if (at >= 0) {
        // A code-table entry past the glyph list answers the default glyph.
        const uint32_t index = _codes[at].second;
        return index < _glyphs.size() ? _glyphs[index] : Glyph();
    }
    return _glyphs.empty() ? Glyph() : _glyphs[0];
}

bool FontMakerFont::has_glyph(int32_t code) const { return find_code(code) >= 0; }

} // namespace kvl
