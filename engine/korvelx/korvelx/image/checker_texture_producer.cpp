#include "korvelx/image/checker_texture_producer.h"

#include "korvelx/image/pixel_conversion.h"

#include <cstring>
#include <vector>

namespace kvl {

namespace {
constexpr uint32_t yellow = 0x00FFFF00;
constexpr uint32_t blue = 0x000000FF;

void fill_checker(uint32_t* words, uint32_t width, uint32_t height) {
    for (uint32_t row = 0; row < height; ++row) {
        const bool upper = row < height / 2;
        for (uint32_t column = 0; column < width; ++column) {
            const bool left = column < width / 2;
            words[static_cast<size_t>(row) * width + column] = upper == left ? yellow : blue;
        }
    }
}
} // namespace

ImageFormat CheckerTextureProducer::format() {
    ImageFormat result;
    result.pixel_format = X8R8G8B8;
    result.width = 8;
    result.height = 8;
    result.pitch = 32;
    result.mip_count = 0;
    return result;
}

void CheckerTextureProducer::produce(void* destination, void* palette, const ImageFormat& target) {
    (void)palette;
    if (target.pixel_format == X8R8G8B8 || target.pixel_format == A8R8G8B8) {
        std::vector<uint32_t> words(static_cast<size_t>(target.width) * target.height);
        fill_checker(words.data(), target.width, target.height);
        std::memcpy(destination, words.data(), words.size() * sizeof(uint32_t));
        return;
    }
    std::vector<uint32_t> words(static_cast<size_t>(target.width) * target.height);
    fill_checker(words.data(), target.width, target.height);
    ImageFormat source;
    source.pixel_format = X8R8G8B8;
    convert_pixels(words.data(), destination, source, target, target.width, target.height);
}

} // namespace kvl
