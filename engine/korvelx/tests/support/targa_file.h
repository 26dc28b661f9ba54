#pragma once
// The header of an uncompressed 32-bit Targa with rows top first (blue,
// green, red, alpha per texel follow): how tests write the images the engine
// reads and the ones they compare with what it writes.
#include <cstdint>
#include <string>

namespace kvl_test {

inline std::string targa_header_32(uint32_t width, uint32_t height) {
    std::string header(18, '\0');
    header[2] = 2;
    header[12] = static_cast<char>(width & 0xFF);
    header[13] = static_cast<char>(width >> 8);
    header[14] = static_cast<char>(height & 0xFF);
    header[15] = static_cast<char>(height >> 8);
    header[16] = 32;
    header[17] = 0x28;
    return header;
}

} // namespace kvl_test
