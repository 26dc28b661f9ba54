#pragma once
// What the two image targets share: the file as a bounded archive, and the
// targets each opened image is produced into, every destination sized for its
// target as a texture would size it.
#include "fuzz_target.h"

#include "korvelx/image/image_parser.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <cstring>
#include <new>
#include <vector>

namespace kvl_fuzz {

// The image parsers' own sources; they report damage by ImageParserException.
inline constexpr std::string_view image_sources[] = {"image/"};

inline kvl::Archive image_archive(const uint8_t* data, size_t size, const char* name) {
    void* copy = ::operator new(size ? size : 1);
    std::memcpy(copy, data, size);
    return kvl::Archive(name, new kvl::ConstMemoryDataStore(copy, static_cast<uint32_t>(size), true), 0, size, false);
}

// The image's own format and size (when small), and a few sizes and formats a texture may ask for.
inline void produce_targets(kvl::ImageParser& parser) {
    const kvl::ImageFormat own = parser.format();
    std::vector<kvl::ImageFormat> targets;
    auto add = [&](kvl::PixelFormat format, uint32_t width, uint32_t height) {
        kvl::ImageFormat target;
        target.pixel_format = format;
        target.width = width;
        target.height = height;
        targets.push_back(target);
    };
    if (uint64_t(own.width) * own.height <= 512 * 512) {
        add(own.pixel_format, own.width, own.height);
        add(kvl::A8R8G8B8, own.width, own.height);
    }
    add(own.pixel_format, 1, 1);
    add(kvl::A8R8G8B8, 4, 4);
    add(kvl::X8R8G8B8, 6, 3);
    add(kvl::R5G6B5, 2, 2);
    add(kvl::A4R4G4B4, 0, 5);
    std::vector<uint8_t> palette(256 * 4);
    for (const kvl::ImageFormat& target : targets) {
        // Exactly the size a texture gives it, so a write one byte past its end is caught.
        std::vector<uint8_t> pixels(
            static_cast<size_t>(kvl::image_byte_size(target.pixel_format, target.width, target.height)));
        expect_error_or_success<kvl::ImageParserException>(
            {image_sources, archive_sources}, [&] { parser.produce(pixels.data(), palette.data(), target); });
    }
}

} // namespace kvl_fuzz
