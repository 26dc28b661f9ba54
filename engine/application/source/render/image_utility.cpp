#include "image_utility.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstring>

RawImage& ImageManager::create_raw_image(const kvl::ImageFormat& description) {
    auto image = std::make_unique<RawImage>();
    image->format = description;
    image->format.pitch = description.width * kvl::bytes_per_pixel(description.pixel_format);
    image->format.mip_count = 0;
    image->pixels.resize(size_t(image->format.pitch) * description.height);
    _images.push_back(std::move(image));
    return *_images.back();
}

void ImageManager::remove_owned_entry(RawImage* image) {
    const auto found = std::find_if(_images.begin(), _images.end(),
                                    [image](const std::unique_ptr<RawImage>& owned) { return owned.get() == image; });
    if (found != _images.end()) _images.erase(found);
}

void blit(RawImage& destination, const ImageRect& destination_rect, const RawImage& source,
          const ImageRect& source_rect) {
    if (destination.format.pixel_format != source.format.pixel_format)
        kvl::throw_check_failure("engine/application/source/image_utility", 99,
                                 "dest->format.pixel_format == src->format.pixel_format",
                                 "Does not support blit between different pixel formats. ");
    const int32_t w = destination_rect.x2 - destination_rect.x1;
    const int32_t h = destination_rect.y2 - destination_rect.y1;
    if (!(w == (source_rect.x2 - source_rect.x1) && h == (source_rect.y2 - source_rect.y1)))
        kvl::throw_check_failure("engine/application/source/image_utility", 103,
                                 "(w == (src_rect.x2 - src_rect.x1) && h == (src_rect.y2 - src_rect.y1))",
                                 "Does not support stretch blits for the moment.");
    if (w <= 0 || h <= 0) return;
    const size_t bpp = kvl::bytes_per_pixel(source.format.pixel_format);
    const size_t row_bytes = size_t(w) * bpp;
    for (int32_t r = 0; r < h; ++r) {
        const size_t from = bpp * (size_t(source_rect.y1 + r) * source.format.width + size_t(source_rect.x1));
        const size_t to =
            bpp * (size_t(destination_rect.y1 + r) * destination.format.width + size_t(destination_rect.x1));
        std::memcpy(destination.pixels.data() + to, source.pixels.data() + from, row_bytes);
    }
}
