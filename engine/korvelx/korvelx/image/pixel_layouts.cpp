#include "korvelx/image/pixel_layouts.h"

namespace kvl {

namespace {
constexpr PixelCategory categories[UNKNOWN] = {
    GREY,            // L8
    ALPHA,           // A8
    RGB,             // R3G3B2
    RGB,             // R5G6B5
    RGB,             // X1R5G5B5
    RGBA,            // A1R5G5B5
    RGB,             // X4R4G4B4
    RGBA,            // A4R4G4B4
    RGBA,            // A8R3G3B2
    RGB,             // R8G8B8
    RGB,             // X8R8G8B8
    RGBA,            // A8R8G8B8
    PALETTE,         // P8
    PALETTE,         // A8P8
    NOT_IMPLEMENTED, // A8L8
    NOT_IMPLEMENTED, // V8U8
    NOT_IMPLEMENTED, // R32F
    NOT_IMPLEMENTED, // A16B16G16R16F
    NOT_IMPLEMENTED, // A32B32G32R32F
    NOT_IMPLEMENTED, // D24S8
    COMPRESSED,      // DXT1
    COMPRESSED,      // DXT1A
    COMPRESSED,      // DXT2
    COMPRESSED,      // DXT3
    COMPRESSED,      // DXT4
    COMPRESSED,      // DXT5
    COMPRESSED,      // ATI2
    GREY,            // render-target formats 27 to 31
    GREY,
    GREY,
    GREY,
    GREY,
};

// {alpha, red, green, blue}, each {levels, position}.
constexpr ChannelLayout layouts[UNKNOWN] = {
    {{256, 0}, {}, {}, {}},                     // L8: the grey value
    {{256, 0}, {}, {}, {}},                     // A8
    {{}, {8, 5}, {8, 2}, {4, 0}},               // R3G3B2
    {{}, {32, 11}, {64, 5}, {32, 0}},           // R5G6B5
    {{}, {32, 10}, {32, 5}, {32, 0}},           // X1R5G5B5
    {{2, 15}, {32, 10}, {32, 5}, {32, 0}},      // A1R5G5B5
    {{}, {16, 8}, {16, 4}, {16, 0}},            // X4R4G4B4
    {{16, 12}, {16, 8}, {16, 4}, {16, 0}},      // A4R4G4B4
    {{256, 8}, {8, 5}, {8, 2}, {4, 0}},         // A8R3G3B2
    {{}, {256, 16}, {256, 8}, {256, 0}},        // R8G8B8
    {{}, {256, 16}, {256, 8}, {256, 0}},        // X8R8G8B8
    {{256, 24}, {256, 16}, {256, 8}, {256, 0}}, // A8R8G8B8
    {{256, 0}, {}, {}, {}},                     // P8: the index
    {{256, 8}, {256, 0}, {}, {}},               // A8P8
};
constexpr uint32_t layout_count = sizeof(layouts) / sizeof(layouts[0]);
const ChannelLayout no_channels{};
} // namespace

PixelCategory pixel_category(PixelFormat format) { return format < UNKNOWN ? categories[format] : NOT_IMPLEMENTED; }

const ChannelLayout& channel_layout(PixelFormat format) {
    return format < layout_count ? layouts[format] : no_channels;
}

void LevelTable::build(uint32_t source_levels, uint32_t destination_levels) {
    entries.fill(0);
    if (source_levels < 2 || source_levels > entries.size() || destination_levels == 0)
        return;
    const uint32_t step = ((destination_levels << 16) - 65536) / (source_levels - 1);
    uint32_t accumulated = 0;
    for (uint32_t v = 0; v < source_levels; ++v, accumulated += step)
        entries[v] = accumulated >> 16;
}

} // namespace kvl
