#include "image_test_support.h"
#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kvl_test::image_format;
using kvl_test::put32;

constexpr uint32_t code_dxt1 = 0x31545844; // "DXT1"

// A DDS file as the test describes it; the bytes after the header follow the
// pattern byte_at(offset), so that a read shows where in the file it came from.
struct DdsSpec {
    uint32_t width = 256, height = 256, mips = 9, four_cc = code_dxt1;
    uint32_t format_flags = 0x4, bit_count = 0, red = 0, green = 0, blue = 0, alpha = 0, caps2 = 0;
    size_t payload = 0;
};

uint8_t byte_at(size_t offset) { return uint8_t(offset * 7 + offset / 251); }

std::string dds_bytes(const DdsSpec& s) {
    std::string bytes(128 + s.payload, '\0');
    bytes.replace(0, 4, "DDS ");
    put32(bytes, 4, 124);
    put32(bytes, 8, 0x1007);
    put32(bytes, 12, s.height);
    put32(bytes, 16, s.width);
    put32(bytes, 28, s.mips);
    put32(bytes, 76, 32);
    put32(bytes, 80, s.format_flags);
    put32(bytes, 84, s.four_cc);
    put32(bytes, 88, s.bit_count);
    put32(bytes, 92, s.red);
    put32(bytes, 96, s.green);
    put32(bytes, 100, s.blue);
    put32(bytes, 104, s.alpha);
    put32(bytes, 108, 0x1000);
    put32(bytes, 112, s.caps2);
    for (size_t i = 128; i < bytes.size(); ++i)
        bytes[i] = char(byte_at(i));
    return bytes;
}

// The 256x256 DXT1 file with 9 levels: 43704 bytes of levels.
DdsSpec dxt1_256() {
    DdsSpec s;
    s.payload = 43704;
    return s;
}

std::unique_ptr<kvl::DDSImageParser> open_dds(const std::string& bytes, const std::string& name = "t.dds") {
    auto parser = std::make_unique<kvl::DDSImageParser>(kvl_test::memory_archive(bytes, name));
    parser->set_name(name);
    parser->open();
    return parser;
}

TEST(DDSImageParser, LaysOutTheLevelsOfA256Dxt1File) {
    auto parser = open_dds(dds_bytes(dxt1_256()));
    const kvl::ImageFormat format = parser->format();
    EXPECT_EQ(format.pixel_format, kvl::DXT1);
    EXPECT_EQ(format.width, 256u);
    EXPECT_EQ(format.mip_count, 9u);
    EXPECT_EQ(parser->level_offsets(),
              (std::vector<uint32_t>{128, 32896, 41088, 43136, 43648, 43776, 43808, 43816, 43824}));
    EXPECT_EQ(parser->level_sizes(), (std::vector<uint32_t>{32768, 8192, 2048, 512, 128, 32, 8, 8, 8}));
    EXPECT_EQ(parser->mip_level_count(), 9u);
    EXPECT_EQ(parser->face_count(), 1u);
}

TEST(DDSImageParser, MipCountZeroIsOneLevel) {
    DdsSpec s;
    s.mips = 0;
    s.payload = 32768;
    auto parser = open_dds(dds_bytes(s));
    EXPECT_EQ(parser->format().mip_count, 1u);
    EXPECT_EQ(parser->mip_level_count(), 1u);
}

TEST(DDSImageParser, ReadsTheLevelWhoseLargestSideMatchesTheTarget) {
    auto parser = open_dds(dds_bytes(dxt1_256()));
    EXPECT_EQ(parser->level_for_target(64, 64), 2u);
    EXPECT_EQ(parser->level_for_target(64, 16), 2u);
    EXPECT_EQ(parser->level_for_target(300, 300), 8u);

    std::vector<uint8_t> pixels(2048);
    parser->produce(pixels.data(), nullptr, image_format(kvl::DXT1, 64, 64));
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], byte_at(41088 + i)) << i;
}

// A target of another aspect than the file once received the whole level:
// 256x256 asked for 256x64 wrote 32768 bytes into 8192.
TEST(DDSImageParser, CopiesNoMoreThanTheTargetHolds) {
    auto parser = open_dds(dds_bytes(dxt1_256()));
    std::vector<uint8_t> pixels(8192 + 16, 0xEE);
    parser->produce(pixels.data(), nullptr, image_format(kvl::DXT1, 256, 64));
    EXPECT_EQ(pixels[8191], byte_at(128 + 8191));
    for (size_t i = 8192; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 0xEE) << "written past the target at " << i;
}

TEST(DDSImageParser, CubeMapEntriesRunFaceByFace) {
    auto parser = open_dds(kvl_test::image_fixture("cube.dds"), "cube.dds");
    EXPECT_EQ(parser->face_count(), 6u);
    EXPECT_EQ(parser->mip_level_count(), 3u);
    ASSERT_EQ(parser->level_offsets().size(), 18u);
    // The fixture's blocks begin with their entry number: face 2, level 1 is entry 7.
    parser->select_face(2);
    uint8_t block[8] = {};
    parser->produce(block, nullptr, image_format(kvl::DXT1, 2, 2));
    EXPECT_EQ(block[0], 7);
    EXPECT_EQ(parser->level_offsets()[7], 128u + 7 * 8);
}

TEST(DDSImageParser, UncompressedChainKeepsEveryLevelAtLeastOnePixel) {
    DdsSpec s;
    s.width = 64;
    s.height = 16;
    s.mips = 7;
    s.four_cc = 0;
    s.format_flags = 0x41;
    s.bit_count = 32;
    s.alpha = 0xFF000000;
    s.red = 0x00FF0000;
    s.green = 0x0000FF00;
    s.blue = 0x000000FF;
    s.payload = (64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 * 1 + 2 * 1 + 1) * 4;
    auto parser = open_dds(dds_bytes(s));
    EXPECT_EQ(parser->format().pixel_format, kvl::A8R8G8B8);
    EXPECT_EQ(parser->level_sizes(), (std::vector<uint32_t>{4096, 1024, 256, 64, 16, 8, 4}));
}

TEST(DDSImageParser, ConvertsAnUncompressedLevelToTheTarget) {
    auto parser = open_dds(kvl_test::image_fixture("a8r8g8b8.dds"), "a8r8g8b8.dds");
    ASSERT_EQ(parser->format().pixel_format, kvl::A8R8G8B8);
    uint32_t same[4];
    parser->produce(same, nullptr, image_format(kvl::A8R8G8B8, 2, 2));
    EXPECT_EQ(same[0], 0x80000010u); // level 1 follows the 16 pixels of level 0
    EXPECT_EQ(same[3], 0x80000013u);
    uint32_t dropped[4];
    parser->produce(dropped, nullptr, image_format(kvl::X8R8G8B8, 2, 2));
    EXPECT_EQ(dropped[3], 0x00000013u);
}

TEST(DDSImageParser, FourCharacterCodeDecidesWhateverTheFlagsSay) {
    DdsSpec s = dxt1_256();
    s.format_flags = 0x40; // says uncompressed RGB
    s.bit_count = 32;
    auto parser = open_dds(dds_bytes(s));
    EXPECT_EQ(parser->format().pixel_format, kvl::DXT1);
}

TEST(DDSImageParser, RefusesDamagedFilesNamingThem) {
    struct Damage {
        const char* what;
        std::string bytes;
        kvl::ImageFormat target;
        const char* text;
    };
    DdsSpec many_mips = dxt1_256();
    many_mips.mips = 33;
    DdsSpec huge = dxt1_256();
    huge.width = huge.height = 0x80000000u;
    DdsSpec unknown = dxt1_256();
    unknown.four_cc = 0x12345678;
    std::string truncated = dds_bytes(dxt1_256());
    truncated.resize(truncated.size() - 1);
    const Damage damages[] = {
        {"header cut short", dds_bytes(dxt1_256()).substr(0, 100), {}, "bad.dds: File too short for a DDS header"},
        {"mip count above 32", dds_bytes(many_mips), {}, "bad.dds: Mip-map count 33 above 32"},
        {"levels past the file", truncated, {}, "bad.dds: Level 8 of face 0 lies beyond the end of the file"},
        {"sizes past any file", dds_bytes(huge), {}, "bad.dds: Level 0 of face 0 lies beyond"},
        {"unknown format", dds_bytes(unknown), {}, "bad.ddsHas an unrecognized DDS file type."},
        {"target larger than its level", dds_bytes(dxt1_256()), image_format(kvl::DXT1, 512, 512),
         "bad.dds: Level of 8 bytes does not fit a 512x512 target"},
        {"decoded target larger than its level", dds_bytes(dxt1_256()), image_format(kvl::X8R8G8B8, 300, 300),
         "bad.dds: Level of 8 bytes does not fit"},
    };
    for (const Damage& d : damages) {
        try {
            auto parser = open_dds(d.bytes, "bad.dds");
            std::vector<uint8_t> pixels(1024 * 1024 * 4);
            parser->produce(pixels.data(), nullptr, d.target);
            ADD_FAILURE() << d.what << ": accepted";
        } catch (const kvl::ImageParserException& e) {
            EXPECT_EQ(std::string(e.what()).rfind(d.text, 0), 0u) << d.what << ": " << e.what();
        }
    }
}

} // namespace
