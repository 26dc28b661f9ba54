#pragma once
// Decoders of the S3 block formats into uncompressed pixels.
#include "korvelx/image/pixel_format.h"

#include <cstdint>

namespace kvl {

// Decodes the blocks of a width by height image, left to right and top to
// bottom, into target pixels. Edge blocks of sizes that are not multiples of
// four are clipped to the image. DXT1 decodes to RGB targets, DXT2, DXT3 and
// DXT5 to RGBA targets; colour blocks always use four-colour mode.
void decode_dxt1(const uint8_t* blocks, uint8_t* destination, PixelFormat target, uint32_t width, uint32_t height);
// DXT2 (premultiplied) and DXT3 share the explicit 4-bit alpha.
void decode_dxt3(const uint8_t* blocks, uint8_t* destination, PixelFormat target, uint32_t width, uint32_t height);
void decode_dxt5(const uint8_t* blocks, uint8_t* destination, PixelFormat target, uint32_t width, uint32_t height);

} // namespace kvl
