#pragma once
// Conversion of an image's pixels from one pixel format to another, block
// decoding included. Pairs that the conversion does not provide for leave the
// destination as it was.
#include "korvelx/image/pixel_format.h"

namespace kvl {

// Converts width by height pixels (tightly packed rows) from the source's
// pixel format to the target's; only the two pixel formats of the records
// are used. A source or target format that conversion does not implement
// throws ErrorWithCStack. Callers skip the call when the formats are equal.
void convert_pixels(const void* source, void* destination, const ImageFormat& source_format,
                    const ImageFormat& target_format, uint32_t width, uint32_t height);

} // namespace kvl
