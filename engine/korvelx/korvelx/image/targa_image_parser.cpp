#include "korvelx/image/targa_image_parser.h"

#include "korvelx/image/pixel_conversion.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kvl {

namespace {
constexpr uint8_t top_down_bit = 0x20;
constexpr uint8_t right_to_left_bit = 0x10;

uint16_t header_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// format and produce need the archive that open read.
#define require_archive()                                                                                      \
    do {                                                                                                       \
        if (!is_valid_archive(_archive))                                                                       \
            throw_check_failure(KVL_SOURCE_PATH, __LINE__, "bool(_archive)", std::string());                   \
    } while (0)

void reverse_pixels(uint8_t* row, uint32_t width, uint32_t bytes) {
    for (uint32_t a = 0, b = width ? width - 1 : 0; a < b; ++a, --b)
        std::swap_ranges(row + size_t(a) * bytes, row + size_t(a + 1) * bytes, row + size_t(b) * bytes);
}
} // namespace

void TargaImageParser::open() {
    uint8_t raw[header_size];
    read_exact(raw, header_size);
    _header.id_length = raw[0];
    _header.colour_map_type = raw[1];
    _header.image_type = raw[2];
    _header.colour_map_first = header_u16(raw + 3);
    _header.colour_map_length = header_u16(raw + 5);
    _header.colour_map_entry_bits = raw[7];
    _header.x_origin = header_u16(raw + 8);
    _header.y_origin = header_u16(raw + 10);
    _header.width = header_u16(raw + 12);
    _header.height = header_u16(raw + 14);
    _header.pixel_depth = raw[16];
    _header.descriptor = raw[17];

    _format = ImageFormat();
    if (_header.image_type == 1) {
        if (_header.colour_map_entry_bits != 24 && _header.colour_map_entry_bits != 32)
            fail("Palettized TARGA files with palette resolution other than 24 or 32 bits unsupported");
    } else if (_header.image_type != 2 && _header.image_type != 3) {
        fail("Unsupported TARGA type");
    }

    const uint32_t attribute_bits = _header.descriptor & 0x0F;
    PixelFormat pixel_format = UNKNOWN;
    uint32_t required_attribute_bits = 0;
    switch (_header.pixel_depth) {
    case 8:
        pixel_format = _header.image_type == 1 ? P8 : L8;
        required_attribute_bits = 8;
        break;
    case 16:
        // The published layout keeps five bits per colour: read it as such.
        pixel_format = X1R5G5B5;
        break;
    case 24:
        pixel_format = R8G8B8;
        break;
    case 32:
        pixel_format = A8R8G8B8;
        required_attribute_bits = 8;
        break;
    default:
        break;
    }
    if (pixel_format == UNKNOWN || attribute_bits != required_attribute_bits)
        fail("Unsupported color depth");
    _format.pixel_format = pixel_format;
    _format.width = _header.width;
    _format.height = _header.height;
    _format.mip_count = 0;
}

ImageFormat TargaImageParser::format() {
    require_archive();
    return _format;
}

void TargaImageParser::read_palette(uint8_t* palette) {
    // The buffer has room for 256 entries; a map that reaches past them is damaged.
    if (uint32_t(_header.colour_map_first) + _header.colour_map_length > palette_entries)
        fail("Colour map of " + std::to_string(_header.colour_map_length) + " entries from " +
             std::to_string(_header.colour_map_first) + " exceeds 256 entries");
    uint8_t* entries = palette + size_t(_header.colour_map_first) * 4;
    const uint32_t length = _header.colour_map_length;
    if (_header.colour_map_entry_bits == 24) {
        std::vector<uint8_t> block(size_t(length) * 3);
        read_exact(block.data(), block.size());
        for (uint32_t i = 0; i < length; ++i) {
            std::memcpy(entries + size_t(i) * 4, &block[size_t(i) * 3], 3);
            entries[size_t(i) * 4 + 3] = 255;
        }
    } else {
        read_exact(entries, size_t(length) * 4);
    }
}

void TargaImageParser::read_pixels(uint8_t* out) {
    const uint32_t bytes = (_header.pixel_depth + 1) / 8;
    const uint32_t width = _header.width, height = _header.height;
    const size_t row_bytes = size_t(width) * bytes;
    read_exact(out, row_bytes * height);
    // Stored rows run bottom-up unless the descriptor says otherwise.
    if (!(_header.descriptor & top_down_bit))
        for (uint32_t a = 0, b = height ? height - 1 : 0; a < b; ++a, --b)
            std::swap_ranges(out + a * row_bytes, out + (a + 1) * row_bytes, out + b * row_bytes);
    if (_header.descriptor & right_to_left_bit)
        for (uint32_t row = 0; row < height; ++row)
            reverse_pixels(out + row * row_bytes, width, bytes);
}

void TargaImageParser::produce(void* destination, void* palette, const ImageFormat& target) {
    require_archive();
    const uint64_t colour_map_bytes = uint64_t(_header.colour_map_length) * ((_header.colour_map_entry_bits + 1) / 8);
    const uint64_t pixels_start = header_size + _header.id_length + colour_map_bytes;
    const uint32_t bytes = (_header.pixel_depth + 1) / 8;
    const uint64_t pixel_bytes = uint64_t(_header.width) * _header.height * bytes;
    // A file too short for its pixels is refused before any buffer is made for them.
    if (source_length() < pixels_start + pixel_bytes)
        fail("File too short for its pixel data");

    const bool palette_read = _header.colour_map_type == 1 && palette &&
                              (_header.colour_map_entry_bits == 24 || _header.colour_map_entry_bits == 32);
    if (palette_read) {
        _archive.set_position(header_size + _header.id_length, 0);
        read_palette(static_cast<uint8_t*>(palette));
    }
    _archive.set_position(static_cast<int64_t>(pixels_start), 0);

    const bool same_size = _format.width == target.width && _format.height == target.height;
    if (same_size && _format.pixel_format == target.pixel_format) {
        read_pixels(static_cast<uint8_t*>(destination));
        return;
    }
    std::vector<uint8_t> image(pixel_bytes);
    read_pixels(image.data());
    if (!same_size) {
        // Nearest neighbour in 16.16 fixed point; an empty side has nothing to sample.
        if (target.width == 0 || target.height == 0 || _format.width == 0 || _format.height == 0)
            fail("Cannot resample " + std::to_string(_format.width) + "x" + std::to_string(_format.height) +
                 " to " + std::to_string(target.width) + "x" + std::to_string(target.height));
        const uint32_t column_step = (_format.width * 65536u) / target.width;
        const uint32_t row_step = (_format.height * 65536u) / target.height;
        std::vector<uint8_t> resampled(size_t(target.width) * target.height * bytes);
        uint8_t* out = resampled.data();
        for (uint32_t j = 0; j < target.height; ++j) {
            const uint8_t* row = image.data() + ((uint64_t(j) * row_step) >> 16) * _format.width * bytes;
            for (uint32_t i = 0; i < target.width; ++i, out += bytes)
                std::memcpy(out, row + ((uint64_t(i) * column_step) >> 16) * bytes, bytes);
        }
        image.swap(resampled);
    }
    if (_format.pixel_format == target.pixel_format)
        std::memcpy(destination, image.data(), size_t(target.width) * target.height * bytes);
    else
        convert_pixels(image.data(), destination, _format, target, target.width, target.height);
}

} // namespace kvl
