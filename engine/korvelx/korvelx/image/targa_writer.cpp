#include "korvelx/image/targa_image_parser.h"

#include "korvelx/utility/log.h"

#include <cstring>

namespace kvl {

namespace {
void put16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
} // namespace

bool TargaImageParser::save(Archive& archive, const ImageFormat& format, const void* pixels) {
    if (format.pixel_format != X8R8G8B8 && format.pixel_format != A8R8G8B8) {
        log_err << "TargaImageParser::save only handles 32-bit images for the moment. Failed saving: "
                << archive.name() << "\n";
        return false;
    }
    // The header holds 16-bit sizes: a larger image would be written with a
    // header that does not describe its pixels.
    if (format.width > 0xFFFF || format.height > 0xFFFF) {
        log_err << "TargaImageParser::save cannot write images larger than 65535 pixels a side. Failed saving: "
                << archive.name() << "\n";
        return false;
    }
    uint8_t header[header_size] = {};
    header[2] = 2; // uncompressed true-colour
    put16(header + 12, format.width);
    put16(header + 14, format.height);
    header[16] = 32;
    header[17] = 0x28; // 8 attribute bits, rows top-down
    archive.checked_write(header, header_size);
    // Row by row: a whole image may pass the archive's 32-bit length.
    const uint32_t row_bytes = format.width * 4;
    const auto* row = static_cast<const uint8_t*>(pixels);
    for (uint32_t y = 0; y < format.height; ++y, row += row_bytes)
        archive.checked_write(row, row_bytes);
    return true;
}

bool save_targa32(Archive& archive, uint32_t width, uint32_t height, const void* bgra_rows) {
    ImageFormat format;
    format.pixel_format = A8R8G8B8;
    format.width = width;
    format.height = height;
    return TargaImageParser::save(archive, format, bgra_rows);
}

} // namespace kvl
