// Raw images and the rectangle copy between them: the refusals come first
// and in their order, and rows land at their offsets in both images. The
// growth of covered texels: hand-worked small images.
#include "render/image_utility.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

RawImage numbered_image(ImageManager& images, kvl::PixelFormat format, uint32_t width, uint32_t height) {
    RawImage& image = images.create_raw_image({format, width, height, 0, 7});
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 7 + 1);
    return image;
}

TEST(ImageManagerTest, ImagesGetTightRowsAndLeaveTheSetOneByOne) {
    ImageManager images;
    RawImage& wide = images.create_raw_image({kvl::A8R8G8B8, 30, 2, 999, 5});
    RawImage& small = images.create_raw_image({kvl::R5G6B5, 3, 4, 0, 0});
    EXPECT_EQ(wide.format.pitch, 120u);
    EXPECT_EQ(wide.format.mip_count, 0u);
    EXPECT_EQ(wide.pixels.size(), 240u);
    EXPECT_EQ(small.pixels.size(), 24u);
    images.remove_owned_entry(&wide);
    EXPECT_EQ(images.size(), 1u);
    images.remove_owned_entry(&wide); // no longer in the set
    EXPECT_EQ(images.size(), 1u);
    images.delete_all_entries();
    EXPECT_EQ(images.size(), 0u);
}

TEST(BlitTest, RefusalsNameTheirCheckAndTheFormatComesFirst) {
    ImageManager images;
    RawImage argb = numbered_image(images, kvl::A8R8G8B8, 8, 8);
    RawImage xrgb = numbered_image(images, kvl::X8R8G8B8, 8, 8);
    const std::string format_error = "image_utility:99 dest->format.pixel_format == src->format.pixel_format "
                                     "Does not support blit between different pixel formats. ";
    const std::string stretch_error = "image_utility:103 (w == (src_rect.x2 - src_rect.x1) && h == (src_rect.y2 - "
                                      "src_rect.y1)) Does not support stretch blits for the moment.";
    struct Case {
        const char* what;
        RawImage* destination;
        ImageRect destination_rect;
        ImageRect source_rect;
        std::string error;
    };
    const Case cases[] = {
        {"formats differ", &xrgb, {0, 0, 4, 4}, {0, 0, 4, 4}, format_error},
        {"formats differ and the sizes too", &xrgb, {0, 0, 2, 2}, {0, 0, 4, 4}, format_error},
        {"wider", &argb, {0, 0, 5, 4}, {0, 0, 4, 4}, stretch_error},
        {"taller", &argb, {0, 0, 4, 3}, {0, 0, 4, 4}, stretch_error},
    };
    for (const Case& c : cases) {
        const std::string failure =
            kvl_test::failure_of([&] { blit(*c.destination, c.destination_rect, argb, c.source_rect); });
        EXPECT_NE(failure.find(c.error), std::string::npos) << c.what << ": " << failure;
    }
}

TEST(BlitTest, RowsMoveFromTheirOffsetsAndNothingElseChanges) {
    struct Case {
        kvl::PixelFormat format;
        uint32_t source_width, source_height, destination_width, destination_height;
        ImageRect source_rect, destination_rect;
    };
    const Case cases[] = {
        {kvl::A8R8G8B8, 8, 6, 5, 4, {2, 1, 5, 4}, {1, 0, 4, 3}},
        {kvl::A8R8G8B8, 8, 6, 8, 6, {0, 0, 8, 6}, {0, 0, 8, 6}},
        {kvl::R5G6B5, 7, 5, 9, 9, {3, 2, 7, 5}, {5, 6, 9, 9}},
        {kvl::L8, 4, 4, 4, 4, {1, 1, 1, 3}, {0, 0, 0, 2}}, // no width: nothing moves
    };
    for (const Case& c : cases) {
        ImageManager images;
        const RawImage source = numbered_image(images, c.format, c.source_width, c.source_height);
        RawImage& destination =
            images.create_raw_image({c.format, c.destination_width, c.destination_height, 0, 0});
        std::fill(destination.pixels.begin(), destination.pixels.end(), uint8_t(0));
        blit(destination, c.destination_rect, source, c.source_rect);
        const uint32_t bpp = kvl::bytes_per_pixel(c.format);
        for (uint32_t y = 0; y < c.destination_height; ++y)
            for (uint32_t x = 0; x < c.destination_width; ++x) {
                const bool inside = int32_t(x) >= c.destination_rect.x1 && int32_t(x) < c.destination_rect.x2 &&
                                    int32_t(y) >= c.destination_rect.y1 && int32_t(y) < c.destination_rect.y2;
                const uint32_t sx = x - c.destination_rect.x1 + c.source_rect.x1;
                const uint32_t sy = y - c.destination_rect.y1 + c.source_rect.y1;
                for (uint32_t b = 0; b < bpp; ++b) {
                    const uint8_t got = destination.pixels[(y * c.destination_width + x) * bpp + b];
                    const uint8_t want = inside ? source.pixels[(sy * c.source_width + sx) * bpp + b] : 0;
                    ASSERT_EQ(got, want) << "format " << c.format << " at " << x << "," << y << " byte " << b;
                }
            }
    }
}

// A 32-bit image of the given texels (blue in the low byte, alpha in the high).
RawImage& texel_image(ImageManager& images, uint32_t width, uint32_t height, const std::vector<uint32_t>& texels) {
    RawImage& image = images.create_raw_image({kvl::A8R8G8B8, width, height, 0, 0});
    std::memcpy(image.pixels.data(), texels.data(), texels.size() * 4);
    return image;
}

std::vector<uint32_t> texels_of(const RawImage& image) {
    std::vector<uint32_t> texels(image.pixels.size() / 4);
    std::memcpy(texels.data(), image.pixels.data(), image.pixels.size());
    return texels;
}

TEST(DilateEdgeTexelsTest, HandWorkedImages) {
    const uint32_t centre = 0xFF804020; // alpha 255, red 128, green 64, blue 32
    const uint32_t black = 0xFF000000, blue = 0xFF0000FF;
    struct Case {
        const char* what;
        uint32_t width, height, passes;
        std::vector<uint32_t> before, after;
    };
    const Case cases[] = {
        {"one pass reaches the edge neighbours only", 3, 3, 1,
         {0, 0, 0, 0, centre, 0, 0, 0, 0},
         {0, centre, 0, centre, centre, centre, 0, centre, 0}},
        {"a second pass fills the corners from two equal neighbours", 3, 3, 2,
         {0, 0, 0, 0, centre, 0, 0, 0, 0},
         std::vector<uint32_t>(9, centre)},
        {"two covered neighbours give their mean, truncated", 3, 1, 1,
         {black, 0, blue}, {black, 0xFF00007F, blue}},
        {"covered texels keep their value", 2, 2, 3,
         {0x01, 0x80FFFFFF, 0, 0x7F000000}, {0x01, 0x80FFFFFF, 0x3F000000, 0x7F000000}},
        {"no passes leave the image as it was", 3, 1, 0, {0, centre, 0}, {0, centre, 0}},
        {"four passes reach four texels and no farther", 7, 1, 4,
         {centre, 0, 0, 0, 0, 0, 0}, {centre, centre, centre, centre, centre, 0, 0}},
        {"an image without covered texels stays empty", 2, 3, 2, std::vector<uint32_t>(6, 0),
         std::vector<uint32_t>(6, 0)},
    };
    for (const Case& c : cases) {
        ImageManager images;
        RawImage& image = texel_image(images, c.width, c.height, c.before);
        dialte_edge_texels(images, image, c.passes);
        EXPECT_EQ(texels_of(image), c.after) << c.what;
        // The scratch image is gone from the set, passes or not.
        EXPECT_EQ(images.size(), 1u) << c.what;
    }
}

TEST(DilateEdgeTexelsTest, OnlyFourByteTexelsAreGrown) {
    for (const kvl::PixelFormat format : {kvl::R5G6B5, kvl::L8, kvl::A32B32G32R32F}) {
        ImageManager images;
        RawImage& image = images.create_raw_image({format, 2, 2, 0, 0});
        const std::string failure = kvl_test::failure_of([&] { dialte_edge_texels(images, image, 1); });
        EXPECT_NE(failure.find("ImageProducer::pixel_size[image->format.pixel_format] == 4 dialte_edge_texels only "
                               "handles 32 bit images for the moment"),
                  std::string::npos)
            << format << ": " << failure;
    }
}

TEST(ImageManagerProducerTest, GivesTheImageBytesAsTheyAreAndRefusesAnyOtherFormatOrSize) {
    ImageManager images;
    RawImage& image = images.create_raw_image({kvl::A8R8G8B8, 2, 1, 0, 0});
    const uint8_t bytes[8] = {0x10, 0x20, 0x30, 0xFF, 0x01, 0x02, 0x03, 0x80};
    std::memcpy(image.pixels.data(), bytes, 8);
    ImageManager::ImageProducer producer(image);
    EXPECT_TRUE(producer.is_memory_image());
    EXPECT_EQ(producer.format().width, 2u);

    // The requested row size and mip word play no part.
    uint8_t filled[12];
    std::memset(filled, 0xEE, sizeof filled);
    producer.produce(filled, nullptr, {kvl::A8R8G8B8, 2, 1, 64, 3});
    EXPECT_EQ(std::vector<uint8_t>(filled, filled + 8), std::vector<uint8_t>(bytes, bytes + 8));
    EXPECT_EQ(filled[8], 0xEE);

    for (const kvl::ImageFormat& asked : {kvl::ImageFormat{kvl::X8R8G8B8, 2, 1, 8, 0},
                                          kvl::ImageFormat{kvl::A8R8G8B8, 1, 1, 4, 0},
                                          kvl::ImageFormat{kvl::A8R8G8B8, 2, 2, 8, 0}}) {
        const std::string failure = kvl_test::failure_of([&] { producer.produce(filled, nullptr, asked); });
        EXPECT_NE(failure.find("format.pixel_format == _image->format.pixel_format && format.width == "
                               "_image->format.width && format.height == _image->format.height "
                               "ImageManager::ImageProducer needs conversion - not supported for the moment."),
                  std::string::npos)
            << asked.pixel_format << " " << asked.width << "x" << asked.height << ": " << failure;
    }
}

} // namespace
