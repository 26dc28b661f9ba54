#pragma once
// The two tables that pixel conversion works from: the category of each
// format, which decides whether and how a pair converts, and the channel
// layout that drives the generic remapping. Also the level tables that map a
// channel of one number of levels onto another.
#include "korvelx/image/pixel_format.h"

#include <array>
#include <cstdint>

namespace kvl {

enum PixelCategory : uint32_t {
    GREY = 0,
    ALPHA = 1,
    RGB = 2,
    RGBA = 3,
    PALETTE = 4,
    COMPRESSED = 5,
    NOT_IMPLEMENTED = 6,
};

// Values past the table (UNKNOWN and beyond) are NOT_IMPLEMENTED.
PixelCategory pixel_category(PixelFormat format);

// A channel with 0 levels is absent.
struct Channel {
    uint32_t levels = 0;
    uint32_t position = 0;
};

struct ChannelLayout {
    Channel alpha, red, green, blue;
};

// All channels absent for formats the remapping never touches.
const ChannelLayout& channel_layout(PixelFormat format);

// Maps the values 0 to source levels - 1 onto destination levels with the
// truncated 16.16 step ((destination << 16) - 65536) / (source - 1).
struct LevelTable {
    std::array<uint32_t, 256> entries{};
    void build(uint32_t source_levels, uint32_t destination_levels);
    // The same for 8-bit values, the step divided by 255 first.
    void build_from_8_bits(uint32_t destination_levels) { build(256, destination_levels); }
    uint32_t operator[](uint32_t value) const { return entries[value]; }
};

// A pixel is a little-endian word of its bytes.
inline uint32_t read_pixel_word(const uint8_t* p, uint32_t bytes) {
    switch (bytes) {
    case 1:
        return p[0];
    case 2:
        return p[0] | (uint32_t(p[1]) << 8);
    case 3:
        return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    default:
        return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
}

inline void write_pixel_word(uint8_t* p, uint32_t bytes, uint32_t word) {
    p[0] = uint8_t(word);
    if (bytes > 1)
        p[1] = uint8_t(word >> 8);
    if (bytes > 2)
        p[2] = uint8_t(word >> 16);
    if (bytes > 3)
        p[3] = uint8_t(word >> 24);
}

} // namespace kvl
