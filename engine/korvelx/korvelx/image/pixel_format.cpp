#include "korvelx/image/pixel_format.h"

#include <cstdint>

namespace kvl {

namespace {
constexpr uint32_t bytes_table[UNKNOWN] = {
    1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 4, 4, 1, 2, 2, 2, // L8 .. V8U8
    4, 8, 16, 4,                                    // R32F .. D24S8
    1, 1, 1, 1, 1, 1, 1,                            // DXT1 .. ATI2
    4, 4, 0, 0, 0,                                  // render-target formats
};

// Saturates instead of wrapping, so that a damaged header's sizes compare as too large.
uint64_t saturating_multiply(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}
} // namespace

uint32_t bytes_per_pixel(PixelFormat format) { return format < UNKNOWN ? bytes_table[format] : 0; }

bool is_block_compressed(PixelFormat format) { return format >= DXT1 && format <= ATI2; }

uint64_t image_byte_size(PixelFormat format, uint64_t width, uint64_t height) {
    if (is_block_compressed(format)) {
        const uint64_t block_bytes = format == DXT1 || format == DXT1A ? 8 : 16;
        const uint64_t across = width < 4 ? 1 : (width + 3) / 4;
        const uint64_t down = height < 4 ? 1 : (height + 3) / 4;
        return saturating_multiply(saturating_multiply(across, down), block_bytes);
    }
    return saturating_multiply(saturating_multiply(width, height), bytes_per_pixel(format));
}

} // namespace kvl
