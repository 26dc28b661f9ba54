#pragma once
// The pixel formats that textures, the render device and the image code
// share, and the image format record a producer reports.
#include <cstdint>

namespace kvl {

enum PixelFormat : uint32_t {
    L8 = 0,
    A8 = 1,
    R3G3B2 = 2,
    R5G6B5 = 3,
    X1R5G5B5 = 4,
    A1R5G5B5 = 5,
    X4R4G4B4 = 6,
    A4R4G4B4 = 7,
    A8R3G3B2 = 8,
    R8G8B8 = 9,
    X8R8G8B8 = 10,
    A8R8G8B8 = 11,
    P8 = 12,
    A8P8 = 13,
    A8L8 = 14,
    V8U8 = 15,
    R32F = 16,
    A16B16G16R16F = 17,
    A32B32G32R32F = 18,
    D24S8 = 19,
    DXT1 = 20,
    DXT1A = 21,
    DXT2 = 22,
    DXT3 = 23,
    DXT4 = 24,
    DXT5 = 25,
    ATI2 = 26,
    SHADOWMAP = 27,
    PIXEL_FORMAT_28 = 28,
    HDR_ACCUMULATION = 29,
    VARIANCE_SHADOWMAP = 30,
    PIXEL_FORMAT_31 = 31,
    // Not known yet: textures and producers start with it and ask again.
    UNKNOWN = 32,
};

// Bytes of one pixel; block formats answer 1 and are sized per 4x4 block.
// UNKNOWN and values beyond it answer 0.
uint32_t bytes_per_pixel(PixelFormat format);

// The block-compressed formats DXT1 to ATI2.
bool is_block_compressed(PixelFormat format);

// Bytes of a width by height image: whole 4x4 blocks (at least one each way)
// for block formats, else width * height * bytes per pixel. 64-bit so that no
// header size can wrap it (it saturates).
uint64_t image_byte_size(PixelFormat format, uint64_t width, uint64_t height);

// Five 32-bit words, in this order.
struct ImageFormat {
    PixelFormat pixel_format = UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    // Bytes per row; only the checker producer sets it.
    uint32_t pitch = 0;
    uint32_t mip_count = 0;
};

} // namespace kvl
