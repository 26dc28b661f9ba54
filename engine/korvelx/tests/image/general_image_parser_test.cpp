#include "image_test_support.h"
#include "korvelx/image/checker_texture_producer.h"
#include "korvelx/image/general_image_parser.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/log.h"
#include "../files/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using kvl_test::image_format;
using kvl_test::TempFolder;

// A disk folder mounted in a file-system stack behind the process-wide file
// system, as the context builds it, with the two parsers registered.
std::unique_ptr<kvl::FileSystem> stack_over(const std::string& folder) {
    auto stack = std::make_unique<kvl::PriorityFileSystem>();
    stack->mount("", new kvl::DiskFileSystem(folder), 0, false, true);
    return stack;
}

struct ImageFiles {
    TempFolder folder;
    kvl::VirtualFileSystem vfs{stack_over(folder.path())};
    ImageFiles() { kvl::register_texture_image_parsers(); }
    void add(const std::string& name, const std::string& fixture) {
        folder.write(name, kvl_test::image_fixture(fixture));
    }
};

std::string open_failure(kvl::GeneralImageParser& parser) {
    try {
        parser.open();
    } catch (const kvl::ErrorWithCStack& e) {
        return e.what();
    }
    return "";
}

TEST(GeneralImageParser, PicksTheParserByTheExactExtension) {
    ImageFiles files;
    files.add("a.b.tga", "rgb24_top_down.tga");
    files.add("A.TGA", "rgb24_top_down.tga");
    files.add("noextension", "rgb24_top_down.tga");

    kvl::GeneralImageParser parser(16, 16);
    parser.set_name("a.b.tga");
    parser.open();
    EXPECT_EQ(parser.format().pixel_format, kvl::R8G8B8);
    EXPECT_EQ(parser.format().width, 2u);
    std::vector<uint8_t> pixels(12);
    parser.produce(pixels.data(), nullptr, image_format(kvl::R8G8B8, 2, 2));
    EXPECT_EQ(pixels[0], 255); // blue, top-left
    EXPECT_EQ(parser.mip_level_count(), 1u);

    const struct {
        const char* name;
        const char* text;
    } failures[] = {{"A.TGA", "No parser registered for extension TGA"},
                    {"noextension", "No parser registered for extension "}};
    for (const auto& f : failures) {
        kvl::GeneralImageParser other(16, 16);
        other.set_name(f.name);
        EXPECT_EQ(open_failure(other), f.text);
        // No parser stays behind: forwarding fails.
        EXPECT_NE(std::string(open_failure(other)), "");
        EXPECT_THROW(other.mip_level_count(), kvl::ErrorWithCStack);
    }
}

TEST(GeneralImageParser, RegisteringAgainReplacesTheFactory) {
    ImageFiles files;
    files.add("x.tga", "rgb24_top_down.tga");
    kvl::register_image_parser("tga", [] { return std::make_unique<kvl::CheckerTextureProducer>(); });
    kvl::GeneralImageParser parser(1, 1);
    parser.set_name("x.tga");
    parser.open();
    EXPECT_EQ(parser.format().pixel_format, kvl::X8R8G8B8);
    kvl::register_texture_image_parsers();
    parser.open();
    EXPECT_EQ(parser.format().pixel_format, kvl::R8G8B8);
}

TEST(GeneralImageParser, MissingFileStandsInAChecker) {
    ImageFiles files;
    kvl::LogCapture capture;
    kvl::GeneralImageParser parser(128, 128);
    parser.set_name("textures\\missing.tga");
    parser.open();
    int lines = 0;
    for (const auto& line : capture.lines())
        lines += line.channel == "ERR";
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(capture.contains("ERR", "[GeneralImageParser] Could not find image textures\\missing.tga! Using Checker!"));

    const kvl::ImageFormat format = parser.format();
    EXPECT_EQ(format.pixel_format, kvl::X8R8G8B8);
    EXPECT_EQ(format.width, 8u);
    EXPECT_EQ(format.height, 8u);
    EXPECT_EQ(format.pitch, 32u);
    EXPECT_EQ(format.mip_count, 0u);

    std::vector<uint32_t> pixels(64 * 32);
    parser.produce(pixels.data(), nullptr, image_format(kvl::A8R8G8B8, 64, 32));
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool yellow = (y < 16) == (x < 32);
            ASSERT_EQ(pixels[y * 64 + x], yellow ? 0x00FFFF00u : 0x000000FFu) << x << "," << y;
        }
    // Another target format goes through conversion, with its truncated steps (255 -> 30 of 32).
    std::vector<uint16_t> small(4);
    parser.produce(small.data(), nullptr, image_format(kvl::R5G6B5, 2, 2));
    EXPECT_EQ(small, (std::vector<uint16_t>{0xF7C0, 0x001E, 0x001E, 0xF7C0}));
}

TEST(GeneralImageParser, FormatBeforeOpenIsUnknownAtTheConstructorsSize) {
    kvl::GeneralImageParser parser(320, 200);
    const kvl::ImageFormat format = parser.format();
    EXPECT_EQ(format.pixel_format, kvl::UNKNOWN);
    EXPECT_EQ(format.width, 320u);
    EXPECT_EQ(format.height, 200u);
    EXPECT_EQ(format.mip_count, 0u);
    EXPECT_EQ(parser.type_id(), kvl::GeneralImageParser::TYPE_ID);
    EXPECT_TRUE(parser.is_a(kvl::ImageParser::TYPE_ID));
    EXPECT_TRUE(parser.is_a(kvl::ImageProducer::TYPE_ID));
    try {
        parser.face_count();
        ADD_FAILURE() << "forwarded without a parser";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("_current_parser.get()"), std::string::npos) << e.what();
    }
}

TEST(GeneralImageParser, PreloadedFileOpensFromMemoryAfterItIsDeleted) {
    ImageFiles files;
    files.add("cube.dds", "cube.dds");
    kvl::GeneralImageParser parser(4, 4);
    parser.set_name("cube.dds");
    parser.preload();
    EXPECT_EQ(parser.archive().size(), kvl_test::image_fixture("cube.dds").size());
    EXPECT_FALSE(parser.archive().unbounded());
    std::filesystem::remove(files.folder / "cube.dds");

    parser.open();
    EXPECT_EQ(parser.format().pixel_format, kvl::DXT1);
    EXPECT_EQ(parser.face_count(), 6u);
    parser.select_face(5);
    uint8_t block[8] = {};
    parser.produce(block, nullptr, image_format(kvl::DXT1, 4, 4));
    EXPECT_EQ(block[0], 15); // face 5, level 0
    parser.close();
    EXPECT_FALSE(kvl::is_valid_archive(parser.archive()));
}

} // namespace
