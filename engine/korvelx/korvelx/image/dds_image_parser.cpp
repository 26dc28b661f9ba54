#include "korvelx/image/dds_image_parser.h"

#include "korvelx/image/pixel_conversion.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kvl {

namespace {
constexpr uint32_t header_end = 128; // magic word and header
constexpr uint32_t cube_map_bit = 0x200;
constexpr uint32_t float_rgba_code = 116;

constexpr uint32_t four_cc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

static_assert(sizeof(DDSImageParser::Header) == 124, "the header is 31 words");
} // namespace

void DDSImageParser::open() {
    select_face(0);
    if (source_length() < header_end)
        fail("File too short for a DDS header");
    uint32_t magic = 0;
    read_exact(&magic, 4);
    uint32_t* words = reinterpret_cast<uint32_t*>(&_header);
    for (size_t i = 0; i < sizeof(Header) / 4; ++i) {
        uint8_t bytes[4];
        read_exact(bytes, 4);
        words[i] = bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }

    _format = ImageFormat();
    _format.pixel_format = choose_pixel_format();
    _format.width = _header.width;
    _format.height = _header.height;
    _format.mip_count = _header.mip_map_count == 0 ? 1 : _header.mip_map_count;
    if (_format.mip_count > max_mip_count)
        fail("Mip-map count " + std::to_string(_format.mip_count) + " above " + std::to_string(max_mip_count));
    _face_count = (_header.caps[1] & cube_map_bit) ? 6 : 1;
    lay_out_levels();
}

PixelFormat DDSImageParser::choose_pixel_format() const {
    // The four-character code decides, whatever the flags say.
    switch (_header.four_cc) {
    case four_cc("DXT1"):
        return DXT1;
    case four_cc("ATI2"):
        return ATI2;
    case four_cc("DXT2"):
        return DXT2;
    case four_cc("DXT3"):
        return DXT3;
    case four_cc("DXT4"):
        return DXT4;
    case four_cc("DXT5"):
        return DXT5;
    default:
        break;
    }
    if (_header.bit_count == 32 && _header.alpha_mask == 0xFF000000 && _header.red_mask == 0x00FF0000 &&
        _header.green_mask == 0x0000FF00 && _header.blue_mask == 0x000000FF)
        return A8R8G8B8;
    if (_header.bit_count == 16 && _header.alpha_mask == 0x0000FF00 && _header.red_mask == 0x000000FF)
        return A8L8;
    if (_header.four_cc == float_rgba_code)
        return A32B32G32R32F;
    throw ImageParserException(file_name() + "Has an unrecognized DDS file type.");
}

void DDSImageParser::lay_out_levels() {
    _offsets.clear();
    _sizes.clear();
    _offsets.reserve(size_t(_face_count) * _format.mip_count);
    _sizes.reserve(size_t(_face_count) * _format.mip_count);
    // Every level must lie inside the file: a damaged header may not send a
    // later read past it, nor wrap the 32-bit offsets.
    const uint64_t length = source_length();
    uint64_t offset = header_end;
    for (uint32_t face = 0; face < _face_count; ++face) {
        uint32_t width = _header.width, height = _header.height;
        for (uint32_t level = 0; level < _format.mip_count; ++level) {
            const uint64_t size = image_byte_size(_format.pixel_format, width ? width : 1, height ? height : 1);
            if (size > length || offset > length - size)
                fail("Level " + std::to_string(level) + " of face " + std::to_string(face) +
                     " lies beyond the end of the file");
            _offsets.push_back(static_cast<uint32_t>(offset));
            _sizes.push_back(static_cast<uint32_t>(size));
            offset += size;
            width >>= 1;
            height >>= 1;
        }
    }
}

uint32_t DDSImageParser::mip_level_count() { return static_cast<uint32_t>(_offsets.size() / _face_count); }

uint32_t DDSImageParser::level_for_target(uint32_t width, uint32_t height) {
    const uint32_t target = std::max(width, height);
    uint32_t source = std::max(_format.width, _format.height);
    const uint32_t levels = mip_level_count();
    uint32_t level = 0;
    while (source != target && level + 1 < levels) {
        source >>= 1;
        ++level;
    }
    return level;
}

void DDSImageParser::produce(void* destination, void* palette, const ImageFormat& target) {
    (void)palette;
    if (_offsets.empty())
        fail("No levels to read");
    if (_face >= _face_count)
        fail("Face " + std::to_string(_face) + " beyond the file's " + std::to_string(_face_count));
    const size_t entry = level_for_target(target.width, target.height) + size_t(mip_level_count()) * _face;
    const uint32_t level_size = _sizes[entry];
    _archive.set_position(_offsets[entry], 0);

    // The copy is sized from the target, so a level of another shape never
    // overruns the destination; a level too small for the target is refused.
    const bool same_format = _format.pixel_format == target.pixel_format;
    const uint64_t needed = image_byte_size(_format.pixel_format, target.width, target.height);
    if (needed > level_size)
        fail("Level of " + std::to_string(level_size) + " bytes does not fit a " + std::to_string(target.width) +
             "x" + std::to_string(target.height) + " target");
    if (same_format) {
        read_exact(destination, needed);
        return;
    }
    std::vector<uint8_t> level(level_size);
    read_exact(level.data(), level_size);
    convert_pixels(level.data(), destination, _format, target, target.width, target.height);
}

} // namespace kvl
