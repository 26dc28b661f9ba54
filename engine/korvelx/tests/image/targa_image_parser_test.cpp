#include "image_test_support.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <vector>

namespace {

using kvl_test::image_format;

std::unique_ptr<kvl::TargaImageParser> open_tga(const std::string& bytes, const std::string& name = "t.tga") {
    auto parser = std::make_unique<kvl::TargaImageParser>(kvl_test::memory_archive(bytes, name));
    parser->set_name(name);
    parser->open();
    return parser;
}

// Pixels of an R8G8B8 image as "B,G,R" byte triples.
std::vector<uint8_t> read_rgb(const std::string& fixture, uint32_t width, uint32_t height) {
    auto parser = open_tga(kvl_test::image_fixture(fixture), fixture);
    std::vector<uint8_t> pixels(width * height * 3);
    parser->produce(pixels.data(), nullptr, image_format(kvl::R8G8B8, width, height));
    return pixels;
}

const std::vector<uint8_t> blue = {255, 0, 0}, green = {0, 255, 0}, red = {0, 0, 255}, white = {255, 255, 255};

std::vector<uint8_t> row_of(std::initializer_list<std::vector<uint8_t>> pixels) {
    std::vector<uint8_t> out;
    for (const auto& p : pixels)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TargaImageParser, ReadsRowOrderAndDirectionFromTheDescriptor) {
    struct Case {
        const char* fixture;
        std::vector<uint8_t> expected;
    } cases[] = {
        // File rows: (blue, green) then (red, white).
        {"rgb24_bottom_up.tga", row_of({red, white, blue, green})},
        {"rgb24_top_down.tga", row_of({blue, green, red, white})},
        {"rgb24_right_to_left.tga", row_of({white, red, green, blue})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_rgb(c.fixture, 2, 2), c.expected) << c.fixture;
}

TEST(TargaImageParser, ReportsTheFormatOfTheFile) {
    struct Case {
        const char* fixture;
        kvl::PixelFormat format;
    } cases[] = {
        {"rgb24_top_down.tga", kvl::R8G8B8},
        {"mapped8.tga", kvl::P8},
        {"grey8.tga", kvl::L8},
        {"rgb16.tga", kvl::X1R5G5B5},
    };
    for (const Case& c : cases) {
        auto parser = open_tga(kvl_test::image_fixture(c.fixture));
        EXPECT_EQ(parser->format().pixel_format, c.format) << c.fixture;
        EXPECT_EQ(parser->format().mip_count, 0u);
    }
    auto parser = open_tga(kvl_test::image_fixture("rgb24_4x4.tga"));
    EXPECT_EQ(parser->type_id(), kvl::ImageParser::TYPE_ID);
    EXPECT_TRUE(parser->is_a(kvl::ImageProducer::TYPE_ID));
}

TEST(TargaImageParser, ResamplesByNearestNeighbour) {
    // Pixel (x, y) of the fixture is B = x, G = y, R = 16x + y.
    const std::vector<uint8_t> expected = {0, 0, 0, 2, 0, 32, 0, 2, 2, 2, 2, 34};
    EXPECT_EQ(read_rgb("rgb24_4x4.tga", 2, 2), expected);
    // Upwards too: 4 columns spread over 8.
    const std::vector<uint8_t> wide = read_rgb("rgb24_4x4.tga", 8, 1);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(wide[i * 3], i / 2) << i;
}

TEST(TargaImageParser, FillsThePaletteFrom24BitEntries) {
    auto parser = open_tga(kvl_test::image_fixture("mapped8.tga"));
    std::vector<uint8_t> palette(256 * 4, 0xCC);
    uint8_t indices[4] = {};
    parser->produce(indices, palette.data(), image_format(kvl::P8, 2, 2));
    EXPECT_EQ(std::vector<uint8_t>(indices, indices + 4), (std::vector<uint8_t>{2, 3, 4, 2}));
    EXPECT_EQ(std::vector<uint8_t>(palette.begin() + 8, palette.begin() + 20),
              (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}));
    EXPECT_EQ(palette[7], 0xCC);
    EXPECT_EQ(palette[20], 0xCC);
}

TEST(TargaImageParser, ConvertsToTheTargetFormat) {
    struct Case {
        const char* fixture;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"rgb16.tga", {0xFFFE0000, 0xFF0000FE}},
        {"grey8.tga", {0x00000000, 0x00808080}},
    };
    for (const Case& c : cases) {
        auto parser = open_tga(kvl_test::image_fixture(c.fixture));
        const bool grey = parser->format().pixel_format == kvl::L8;
        std::vector<uint32_t> pixels(2);
        parser->produce(pixels.data(), nullptr, image_format(grey ? kvl::X8R8G8B8 : kvl::A8R8G8B8, 2, 1));
        EXPECT_EQ(pixels, c.expected) << c.fixture;
    }
}

// A test-only writer of damaged Targa headers over the 2x2 24-bit fixture.
std::string damaged(uint8_t type, uint8_t depth, uint8_t descriptor, uint16_t map_first = 0, uint16_t map_length = 0,
                    uint8_t map_bits = 0) {
    std::string bytes = kvl_test::image_fixture("rgb24_top_down.tga");
    bytes[1] = char(map_length ? 1 : 0);
    bytes[2] = char(type);
    bytes[3] = char(map_first);
    bytes[4] = char(map_first >> 8);
    bytes[5] = char(map_length);
    bytes[6] = char(map_length >> 8);
    bytes[7] = char(map_bits);
    bytes[16] = char(depth);
    bytes[17] = char(descriptor);
    return bytes + std::string(2000, '\0');
}

TEST(TargaImageParser, RefusesWhatItCannotReadNamingTheFile) {
    struct Refusal {
        const char* what;
        std::string bytes;
        kvl::ImageFormat target;
        const char* text;
    } refusals[] = {
        {"run-length type 10", kvl_test::image_fixture("rle24.tga"), {}, "bad.tga: Unsupported TARGA type"},
        {"32 bits without attribute bits", damaged(2, 32, 0x20), {}, "bad.tga: Unsupported color depth"},
        {"15 bits", damaged(2, 15, 0x20), {}, "bad.tga: Unsupported color depth"},
        {"16-bit palette", damaged(1, 8, 0x28, 0, 4, 16), {},
         "bad.tga: Palettized TARGA files with palette resolution other than 24 or 32 bits unsupported"},
        {"palette past 256 entries", damaged(1, 8, 0x28, 200, 100, 24), image_format(kvl::P8, 2, 2),
         "bad.tga: Colour map of 100 entries from 200 exceeds 256 entries"},
        {"zero target width", kvl_test::image_fixture("rgb24_top_down.tga"), image_format(kvl::R8G8B8, 0, 2),
         "bad.tga: Cannot resample 2x2 to 0x2"},
        {"pixels cut short", kvl_test::image_fixture("rgb24_top_down.tga").substr(0, 25),
         image_format(kvl::R8G8B8, 2, 2), "bad.tga: File too short for its pixel data"},
    };
    for (const Refusal& r : refusals) {
        try {
            auto parser = open_tga(r.bytes, "bad.tga");
            std::vector<uint8_t> palette(256 * 4), pixels(64);
            parser->produce(pixels.data(), palette.data(), r.target);
            ADD_FAILURE() << r.what << ": accepted";
        } catch (const kvl::ImageParserException& e) {
            EXPECT_EQ(std::string(e.what()), r.text) << r.what;
        }
    }
}

TEST(TargaImageParser, FormatNeedsAnOpenArchive) {
    kvl::TargaImageParser parser;
    try {
        parser.format();
        ADD_FAILURE() << "format without an archive";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("bool(_archive)"), std::string::npos) << e.what();
    }
}

TEST(TargaWriter, RefusesAnythingButThirtyTwoBits) {
    kvl::LogCapture capture;
    kvl::Archive archive = kvl_test::writable_archive("shot.tga");
    const uint16_t pixels[4] = {};
    EXPECT_FALSE(kvl::TargaImageParser::save(archive, image_format(kvl::R5G6B5, 2, 2), pixels));
    EXPECT_TRUE(capture.contains(
        "ERR", "TargaImageParser::save only handles 32-bit images for the moment. Failed saving: shot.tga"));
    EXPECT_EQ(kvl_test::stored_bytes(archive), "");
}

TEST(TargaWriter, WritesTopDownWithTheUnusedByteAsAlpha) {
    kvl::Archive archive = kvl_test::writable_archive("shot.tga");
    const uint32_t pixels[2] = {0x11223344, 0xAABBCCDD};
    ASSERT_TRUE(kvl::TargaImageParser::save(archive, image_format(kvl::X8R8G8B8, 2, 1), pixels));
    const std::string bytes = kvl_test::stored_bytes(archive);
    const std::string header("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x20\x28", 18);
    EXPECT_EQ(bytes.substr(0, 18), header);
    EXPECT_EQ(bytes.substr(18), std::string("\x44\x33\x22\x11\xDD\xCC\xBB\xAA", 8));
}

TEST(TargaWriter, SavedImageReadsBackIdenticalHereAndInStbImage) {
    const uint32_t width = 5, height = 3;
    std::vector<uint8_t> bgra(width * height * 4);
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = uint8_t(i * 37 + 11);
    kvl::Archive archive = kvl_test::writable_archive("shot.tga");
    ASSERT_TRUE(kvl::save_targa32(archive, width, height, bgra.data()));
    const std::string bytes = kvl_test::stored_bytes(archive);

    auto parser = open_tga(bytes);
    EXPECT_EQ(parser->format().pixel_format, kvl::A8R8G8B8);
    std::vector<uint8_t> ours(bgra.size());
    parser->produce(ours.data(), nullptr, image_format(kvl::A8R8G8B8, width, height));
    EXPECT_EQ(ours, bgra);

    int w = 0, h = 0, channels = 0;
    stbi_uc* theirs = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h,
                                            &channels, 4);
    ASSERT_NE(theirs, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, int(width));
    EXPECT_EQ(h, int(height));
    for (size_t p = 0; p < width * height; ++p) {
        // stb_image gives R, G, B, A.
        EXPECT_EQ(theirs[p * 4 + 0], bgra[p * 4 + 2]) << p;
        EXPECT_EQ(theirs[p * 4 + 1], bgra[p * 4 + 1]) << p;
        EXPECT_EQ(theirs[p * 4 + 2], bgra[p * 4 + 0]) << p;
        EXPECT_EQ(theirs[p * 4 + 3], bgra[p * 4 + 3]) << p;
    }
    stbi_image_free(theirs);
}

} // namespace
