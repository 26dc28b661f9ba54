#include "korvelx/image/pixel_conversion.h"

#include "korvelx/image/dxt_decoding.h"
#include "korvelx/image/pixel_layouts.h"
#include "korvelx/utility/error.h"

#include <cstring>

namespace kvl {

namespace {

struct CategoryLookup {
    PixelCategory operator[](PixelFormat format) const { return pixel_category(format); }
};

void fill(void* destination, PixelFormat target, size_t pixels, int value) {
    std::memset(destination, value, pixels * bytes_per_pixel(target));
}

// One channel of the remapping: its table and where it goes.
struct ChannelMap {
    bool present = false;
    uint32_t source_position = 0, source_mask = 0, target_position = 0;
    LevelTable table;

    ChannelMap(const Channel& source, const Channel& target) {
        present = source.levels != 0 && target.levels != 0;
        if (!present)
            return;
        source_position = source.position;
        source_mask = source.levels - 1;
        target_position = target.position;
        table.build(source.levels, target.levels);
    }
    uint32_t map(uint32_t word) const {
        return present ? table[(word >> source_position) & source_mask] << target_position : 0;
    }
};

void remap(const uint8_t* source, uint8_t* destination, PixelFormat from, PixelFormat to, size_t pixels,
           bool with_alpha, bool opaque_alpha) {
    const ChannelLayout& ls = channel_layout(from);
    const ChannelLayout& ld = channel_layout(to);
    const ChannelMap red(ls.red, ld.red), green(ls.green, ld.green), blue(ls.blue, ld.blue);
    const ChannelMap alpha(with_alpha ? ls.alpha : Channel{}, ld.alpha);
    const uint32_t constant = opaque_alpha && ld.alpha.levels ? (ld.alpha.levels - 1) << ld.alpha.position : 0;
    const uint32_t sb = bytes_per_pixel(from), db = bytes_per_pixel(to);
    for (size_t i = 0; i < pixels; ++i, source += sb, destination += db) {
        const uint32_t word = read_pixel_word(source, sb);
        write_pixel_word(destination, db, red.map(word) | green.map(word) | blue.map(word) | alpha.map(word) | constant);
    }
}

void grey_to_colour(const uint8_t* source, uint8_t* destination, PixelFormat from, PixelFormat to, size_t pixels) {
    const Channel grey = channel_layout(from).alpha;
    // Only L8 describes its grey channel; the render-target formats have none to read.
    if (grey.levels == 0)
        return;
    const ChannelLayout& ld = channel_layout(to);
    LevelTable red, green, blue;
    red.build(grey.levels, ld.red.levels);
    green.build(grey.levels, ld.green.levels);
    blue.build(grey.levels, ld.blue.levels);
    const uint32_t sb = bytes_per_pixel(from), db = bytes_per_pixel(to);
    for (size_t i = 0; i < pixels; ++i, source += sb, destination += db) {
        const uint32_t value = read_pixel_word(source, sb) & (grey.levels - 1);
        write_pixel_word(destination, db,
                         (red[value] << ld.red.position) | (green[value] << ld.green.position) |
                             (blue[value] << ld.blue.position));
    }
}

} // namespace

void convert_pixels(const void* source_pixels, void* destination_pixels, const ImageFormat& source_format,
                    const ImageFormat& target_format, uint32_t width, uint32_t height) {
    const CategoryLookup category;
    const PixelFormat sf = source_format.pixel_format;
    const PixelFormat df = target_format.pixel_format;
    KVL_CHECK_MSG(category[sf] != NOT_IMPLEMENTED, "Source format for conversion not supported");
    KVL_CHECK_MSG(category[df] != NOT_IMPLEMENTED, "Destination format for conversion not supported");

    const auto* source = static_cast<const uint8_t*>(source_pixels);
    auto* destination = static_cast<uint8_t*>(destination_pixels);
    const size_t pixels = size_t(width) * height;
    const PixelCategory from = category[sf], to = category[df];
    switch (from) {
    case GREY:
        if (to == ALPHA)
            fill(destination, df, pixels, 0xFF);
        else if (to == RGB)
            grey_to_colour(source, destination, sf, df, pixels);
        break;
    case ALPHA:
        if (to == RGB)
            fill(destination, df, pixels, 0x00);
        break;
    case RGB:
        if (to == ALPHA)
            fill(destination, df, pixels, 0xFF);
        else if (to == RGB)
            remap(source, destination, sf, df, pixels, false, false);
        else if (to == RGBA)
            remap(source, destination, sf, df, pixels, false, true);
        break;
    case RGBA:
        // Palette and block targets are left as they are: their layouts do
        // not describe what a remapping would write, and no caller asks.
        if (to == RGB)
            remap(source, destination, sf, df, pixels, false, false);
        else if (to == RGBA)
            remap(source, destination, sf, df, pixels, true, false);
        break;
    case COMPRESSED:
        if (to == RGB && sf == DXT1)
            decode_dxt1(source, destination, df, width, height);
        else if (to == RGBA && (sf == DXT2 || sf == DXT3))
            decode_dxt3(source, destination, df, width, height);
        else if (to == RGBA && sf == DXT5)
            decode_dxt5(source, destination, df, width, height);
        break;
    default:
        break;
    }
}

} // namespace kvl
