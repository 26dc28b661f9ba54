#include "image_test_support.h"
#include "korvelx/image/pixel_conversion.h"
#include "korvelx/image/pixel_layouts.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <squish.h>

#include <cstdlib>
#include <vector>

namespace {

using kvl_test::image_format;

struct ConversionCase {
    const char* what;
    kvl::PixelFormat from;
    uint32_t source_word;
    kvl::PixelFormat to;
    uint32_t expected_word;
};

// The destination starts as 0xAA bytes, so that a pair left alone shows as such.
uint32_t convert_one(kvl::PixelFormat from, uint32_t word, kvl::PixelFormat to) {
    uint8_t source[4], destination[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    kvl::write_pixel_word(source, 4, word);
    kvl::convert_pixels(source, destination, image_format(from, 1, 1), image_format(to, 1, 1), 1, 1);
    return kvl::read_pixel_word(destination, kvl::bytes_per_pixel(to));
}

TEST(PixelConversion, ConvertsOnePixelByCategoryAndTruncatedSteps) {
    const ConversionCase cases[] = {
        {"grey to colour", kvl::L8, 128, kvl::X8R8G8B8, 0x00808080},
        {"white keeps the top level at 254, alpha opaque", kvl::R5G6B5, 0xFFFF, kvl::A8R8G8B8, 0xFFFEFEFE},
        {"6-bit green 32 gives 129", kvl::R5G6B5, 32u << 5, kvl::A8R8G8B8, 0xFF008100},
        {"255 maps to 14 and 128 to 7", kvl::A8R8G8B8, 0x80FF0000, kvl::A4R4G4B4, 0x7E00},
        {"alpha to colour fills zeros", kvl::A8, 0x55, kvl::R5G6B5, 0x0000},
        {"colour to alpha fills 0xFF", kvl::R8G8B8, 0x123456, kvl::A8, 0xFF},
        {"grey to alpha fills 0xFF", kvl::L8, 0x10, kvl::A8, 0xFF},
        {"colour with alpha drops it", kvl::A8R8G8B8, 0x80123456, kvl::X8R8G8B8, 0x00123456},
        // The truncated steps take 255 to 0 of 2 alpha levels and to 30 of 32 green ones.
        {"four channels remapped", kvl::A8R8G8B8, 0xFF00FF00, kvl::A1R5G5B5, 0x03C0},
        {"three bits to eight", kvl::R3G3B2, 0xFF, kvl::R8G8B8, 0xFEFEFF},
        {"palette source left alone", kvl::P8, 3, kvl::A8R8G8B8, 0xAAAAAAAA},
        {"grey to colour with alpha left alone", kvl::L8, 3, kvl::A8R8G8B8, 0xAAAAAAAA},
        {"colour with alpha to palette left alone", kvl::A8R8G8B8, 0x80123456, kvl::P8, 0xAA},
    };
    for (const ConversionCase& c : cases)
        EXPECT_EQ(convert_one(c.from, c.source_word, c.to), c.expected_word) << c.what;
}

TEST(PixelConversion, RefusesFormatsItDoesNotImplement) {
    struct Refusal {
        kvl::PixelFormat from, to;
        const char* text;
    } refusals[] = {
        {kvl::A8L8, kvl::A8R8G8B8, "category[sf] != NOT_IMPLEMENTED Source format for conversion not supported"},
        {kvl::A8R8G8B8, kvl::D24S8, "category[df] != NOT_IMPLEMENTED Destination format for conversion not supported"},
        {kvl::UNKNOWN, kvl::A8R8G8B8, "Source format for conversion not supported"},
    };
    for (const Refusal& r : refusals) {
        try {
            convert_one(r.from, 0, r.to);
            ADD_FAILURE() << r.text;
        } catch (const kvl::ErrorWithCStack& e) {
            EXPECT_NE(std::string(e.what()).find(r.text), std::string::npos) << e.what();
        }
    }
}

TEST(PixelConversion, LevelTablesUseTheTruncatedStep) {
    kvl::LevelTable table;
    table.build(64, 256);
    EXPECT_EQ(table[32], 129u); // step 0x40C30
    EXPECT_EQ(table[63], 254u);
    table.build_from_8_bits(16);
    EXPECT_EQ(table[255], 14u); // step 3855
    EXPECT_EQ(table[128], 7u);
}

// DXT blocks --------------------------------------------------------------------------------------

TEST(DxtDecoding, WhiteEndPointsGive254AndThirdsRoundTo255) {
    // c0 = c1 = 0xFFFF; each row holds the indices 0, 1, 2, 3.
    const uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xE4, 0xE4, 0xE4, 0xE4};
    uint32_t pixels[16];
    kvl::convert_pixels(block, pixels, image_format(kvl::DXT1, 4, 4), image_format(kvl::X8R8G8B8, 4, 4), 4, 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pixels[i], i % 4 < 2 ? 0x00FEFEFEu : 0x00FFFFFFu) << i;
}

TEST(DxtDecoding, Dxt1StaysInFourColourModeWhenC0IsNotGreater) {
    // c0 = black < c1 = white: the third colour is still a blend, not transparent black.
    const uint8_t block[8] = {0x00, 0x00, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    uint32_t pixels[16];
    kvl::convert_pixels(block, pixels, image_format(kvl::DXT1, 4, 4), image_format(kvl::X8R8G8B8, 4, 4), 4, 4);
    EXPECT_EQ(pixels[0], 0x00555555u); // (2 * 0 + 31) / 3 of 31 levels, rounded: 85
}

TEST(DxtDecoding, Dxt5InterpolatedAlphaIs219) {
    // a0 = 255, a1 = 0, every 3-bit index 2.
    uint8_t block[16] = {255, 0};
    uint64_t indices = 0;
    for (int i = 0; i < 16; ++i)
        indices |= uint64_t(2) << (3 * i);
    for (int i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(indices >> (8 * i));
    uint32_t pixels[16];
    kvl::convert_pixels(block, pixels, image_format(kvl::DXT5, 4, 4), image_format(kvl::A8R8G8B8, 4, 4), 4, 4);
    for (uint32_t pixel : pixels)
        EXPECT_EQ(pixel >> 24, 219u);
}

TEST(DxtDecoding, Dxt3AlphaNibblesLowFirst) {
    uint8_t block[16] = {0xF0};
    uint32_t pixels[16];
    kvl::convert_pixels(block, pixels, image_format(kvl::DXT3, 4, 4), image_format(kvl::A8R8G8B8, 4, 4), 4, 4);
    EXPECT_EQ(pixels[0] >> 24, 0u);
    EXPECT_EQ(pixels[1] >> 24, 255u); // 15 of 16 levels, step 0x110000
}

// The fixture's level 0 decoded by us and by libsquish. Our end points keep
// the truncated steps (31 -> 254 where libsquish gives 255) and our thirds
// round where libsquish truncates, so channels agree to within one level.
void expect_close_to_squish(const std::string& fixture, kvl::PixelFormat format, int squish_flag, bool alpha) {
    const std::string file = kvl_test::image_fixture(fixture);
    ASSERT_GT(file.size(), 128u);
    const uint8_t* blocks = reinterpret_cast<const uint8_t*>(file.data()) + 128;
    const int size = 8;
    std::vector<uint32_t> ours(size * size);
    kvl::convert_pixels(blocks, ours.data(), image_format(format, size, size),
                        image_format(alpha ? kvl::A8R8G8B8 : kvl::X8R8G8B8, size, size), size, size);
    std::vector<uint8_t> theirs(size * size * 4);
    squish::DecompressImage(theirs.data(), size, size, blocks, squish_flag);
    for (int i = 0; i < size * size; ++i) {
        const int channels[4] = {int(ours[i] >> 16 & 255), int(ours[i] >> 8 & 255), int(ours[i] & 255),
                                 int(ours[i] >> 24)};
        for (int c = 0; c < (alpha ? 4 : 3); ++c)
            EXPECT_LE(std::abs(channels[c] - int(theirs[i * 4 + c])), 1) << fixture << " pixel " << i << " channel " << c;
    }
}

TEST(DxtDecoding, AgreesWithLibsquishOnFourColourBlocks) {
    expect_close_to_squish("dxt1.dds", kvl::DXT1, squish::kDxt1, false);
    expect_close_to_squish("dxt5.dds", kvl::DXT5, squish::kDxt5, true);
}

// Levels smaller than a block, and sizes that are not multiples of four,
// are decoded whole from clipped edge blocks.
TEST(DxtDecoding, DecodesSmallAndUnevenLevelsWhole) {
    for (uint32_t size : {1u, 2u, 6u}) {
        const uint32_t across = (size + 3) / 4;
        std::vector<uint8_t> blocks(across * across * 8);
        for (uint32_t b = 0; b < across * across; ++b) {
            // Block b is a solid colour: c0 = c1 = b + 1 (blue levels), indices 0.
            blocks[b * 8] = uint8_t(b + 1);
            blocks[b * 8 + 2] = uint8_t(b + 1);
        }
        std::vector<uint32_t> pixels(size * size + 1, 0xDEADBEEF);
        kvl::convert_pixels(blocks.data(), pixels.data(), image_format(kvl::DXT1, size, size),
                            image_format(kvl::X8R8G8B8, size, size), size, size);
        kvl::LevelTable blue;
        blue.build(32, 256);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                EXPECT_EQ(pixels[y * size + x], blue[(y / 4) * across + x / 4 + 1]) << size << ": " << x << "," << y;
        EXPECT_EQ(pixels[size * size], 0xDEADBEEFu) << "wrote past a " << size << "x" << size << " image";
    }
}

} // namespace
