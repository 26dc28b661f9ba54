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

void ImageManager::ImageProducer::produce(void* destination, void*, const kvl::ImageFormat& format) {
    if (!(format.pixel_format == _image->format.pixel_format && format.width == _image->format.width &&
          format.height == _image->format.height))
        kvl::throw_check_failure("engine/application/source/image_utility", __LINE__,
                                 "format.pixel_format == _image->format.pixel_format && format.width == "
                                 "_image->format.width && format.height == _image->format.height",
                                 "ImageManager::ImageProducer needs conversion - not supported for the moment.");
    std::memcpy(destination, _image->pixels.data(),
                size_t(format.height) * kvl::bytes_per_pixel(format.pixel_format) * format.width);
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

namespace {
namespace image_dilation {

uint32_t texel_at(const RawImage& image, int32_t x, int32_t y) {
    uint32_t texel;
    std::memcpy(&texel, image.pixels.data() + (size_t(y) * image.format.width + size_t(x)) * 4, 4);
    return texel;
}

void grow_once(const RawImage& source, RawImage& destination) {
    const int32_t w = int32_t(source.format.width);
    const int32_t h = int32_t(source.format.height);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t texel = texel_at(source, x, y);
            if (texel == 0) {
                // A border texel sees itself where a neighbour is missing.
                const uint32_t neighbours[4] = {texel_at(source, x, std::max(y - 1, 0)),
                                                texel_at(source, x, std::min(y + 1, h - 1)),
                                                texel_at(source, std::max(x - 1, 0), y),
                                                texel_at(source, std::min(x + 1, w - 1), y)};
                float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                int32_t counted = 0;
                for (const uint32_t neighbour : neighbours) {
                    if (neighbour == 0)
                        continue;
                    ++counted;
                    for (int channel = 0; channel < 4; ++channel)
                        sums[channel] += float((neighbour >> (8 * channel)) & 0xFF) * 0.003921569f;
                }
                if (counted > 0) {
                    const float share = 1.0f / float(counted);
                    for (int channel = 0; channel < 4; ++channel) {
                        const float mean = std::clamp(sums[channel] * share, 0.0f, 1.0f);
                        texel |= uint32_t(mean * 255.0f) << (8 * channel);
                    }
                }
            }
            std::memcpy(destination.pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4, &texel, 4);
        }
    }
}

} // namespace image_dilation
} // namespace

void dialte_edge_texels(ImageManager& images, RawImage& image, uint32_t passes) {
    if (kvl::bytes_per_pixel(image.format.pixel_format) != 4)
        kvl::throw_check_failure("engine/application/source/image_utility", __LINE__,
                                 "ImageProducer::pixel_size[image->format.pixel_format] == 4",
                                 "dialte_edge_texels only handles 32 bit images for the moment");
    RawImage& scratch = images.create_raw_image(image.format);
    RawImage* source = &image;
    RawImage* destination = &scratch;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        image_dilation::grow_once(*source, *destination);
        std::swap(source, destination);
    }
    // An odd number of passes ends in the scratch image.
    if (source == &scratch)
        std::memcpy(image.pixels.data(), scratch.pixels.data(), size_t(image.format.width) * image.format.height * 4);
    // Baking calls this for every texture: a scratch image left in the set
    // would hold a texture's size of memory per call until the set goes.
    images.remove_owned_entry(&scratch);
}
