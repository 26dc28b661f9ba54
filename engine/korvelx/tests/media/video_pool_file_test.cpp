// The video texture pool file: one idle texture per sized node, the missing
// file and the missing or unusable sizes logged.
#include "korvelx/utility/log.h"
#include "korvelx/media/video_manager.h"
#include "korvelx/media/video_texture.h"

#include "../files/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using kvl::VideoManager;
using kvl::VideoTexture;

using Size = std::pair<uint32_t, uint32_t>;

std::vector<Size> pooled_sizes(const VideoManager& manager) {
    std::vector<Size> sizes;
    for (VideoTexture* texture : manager.pool())
        sizes.emplace_back(texture->description().width, texture->description().height);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

struct PoolCase {
    const char* name;
    const char* xml;
    std::vector<Size> sizes;
    const char* error; // the "ERR" line expected, or ""
};

const PoolCase pool_cases[] = {
    {"two sizes", R"(<pool><texture size_x="512" size_y="256"/><any size_x="1024" size_y="512"/></pool>)",
     {{512, 256}, {1024, 512}}, ""},
    {"only size_x", R"(<pool><texture size_x="512"/><texture size_x="64" size_y="32"/></pool>)", {{64, 32}},
     "[VideoManager] Missing size parameter for texture"},
    {"negative", R"(<pool><texture size_x="-4" size_y="16"/><texture size_x="8" size_y="8"/></pool>)", {{8, 8}},
     "Refused video texture of size -4 x 16 in node texture: negative"},
    {"overflowing", R"(<pool><texture size_x="65536" size_y="32768"/></pool>)", {},
     "Refused video texture of size 65536 x 32768 in node texture: larger than 8192 x 8192"},
    // Under 4 GiB, but no texture for a video.
    {"just under 4 GiB", R"(<pool><big size_x="32767" size_y="32768"/><texture size_x="8" size_y="8"/></pool>)",
     {{8, 8}}, "Refused video texture of size 32767 x 32768 in node big: larger than 8192 x 8192"},
    {"one edge too long", R"(<pool><wide size_x="8193" size_y="1"/><texture size_x="8192" size_y="1"/></pool>)",
     {{8192, 1}}, "Refused video texture of size 8193 x 1 in node wide: larger than 8192 x 8192"},
    {"not a number", R"(<pool><film size_x="abc" size_y="16"/><texture size_x="8" size_y="8"/></pool>)", {{8, 8}},
     "Refused video texture of size abc x 16 in node film: not a whole number"},
    {"trailing text", R"(<pool><film size_x="64" size_y="32px"/></pool>)", {},
     "Refused video texture of size 64 x 32px in node film: not a whole number"},
    {"empty", "<pool/>", {}, ""},
};

TEST(VideoTexturePoolFile, NodesMakeIdleTexturesOfTheirSizes) {
    for (const PoolCase& c : pool_cases) {
        SCOPED_TRACE(c.name);
        kvl_test::TempFolder folder;
        folder.write("video_texture_pool.xml", c.xml);
        VideoManager manager(nullptr, true);
        kvl::LogCapture log;
        manager.load_texture_pool(folder.path() + "video_texture_pool.xml");
        EXPECT_EQ(pooled_sizes(manager), c.sizes);
        EXPECT_EQ(manager.all_textures().size(), c.sizes.size());
        if (*c.error)
            EXPECT_TRUE(log.contains("ERR", c.error));
        else
            EXPECT_FALSE(log.contains("ERR", ""));
    }
}

TEST(VideoTexturePoolFile, PitchesAndZeroedBuffers) {
    kvl_test::TempFolder folder;
    folder.write("pool.xml", pool_cases[0].xml);
    VideoManager manager(nullptr, true);
    manager.load_texture_pool(folder.path() + "pool.xml");
    struct Expected {
        uint32_t width, pitch;
        size_t bytes;
    };
    for (const Expected& e : {Expected{512, 2048, 524288}, Expected{1024, 4096, 2097152}}) {
        auto at = std::find_if(manager.pool().begin(), manager.pool().end(),
                               [&](VideoTexture* t) { return t->description().width == e.width; });
        ASSERT_NE(at, manager.pool().end());
        VideoTexture& texture = **at;
        EXPECT_EQ(texture.description().pixel_format, kvl::X8R8G8B8);
        EXPECT_EQ(texture.description().pitch, e.pitch);
        ASSERT_EQ(texture.pixels().size(), e.bytes);
        EXPECT_TRUE(std::all_of(texture.pixels().begin(), texture.pixels().end(), [](uint8_t b) { return b == 0; }));
        EXPECT_NE(texture.producer(), nullptr);
    }
}

TEST(VideoTexturePoolFile, AMissingFileAddsNothing) {
    kvl_test::TempFolder folder;
    VideoManager manager(nullptr, true);
    kvl::LogCapture log;
    const std::string path = folder.path() + "absent.xml";
    manager.load_texture_pool(path);
    EXPECT_TRUE(manager.pool().empty());
    EXPECT_TRUE(log.contains("ERR", "[VideoManager] Unable to open video texture pool xml " + path +
                                        ", no textures added to pool"));
}

TEST(VideoTexturePoolFile, ATextureForAVideoIsOnePixelAndLeavesTheSetWhenDestroyed) {
    VideoManager manager(nullptr, true);
    auto* texture = new VideoTexture(reinterpret_cast<kvl::BinkVideo*>(uintptr_t{64}));
    EXPECT_EQ(texture->description().width, 1u);
    EXPECT_EQ(texture->description().height, 1u);
    EXPECT_EQ(texture->description().pitch, 4u);
    EXPECT_EQ(texture->pixels().size(), 4u);
    EXPECT_EQ(std::count(manager.all_textures().begin(), manager.all_textures().end(), texture), 1);
    delete texture;
    EXPECT_TRUE(manager.all_textures().empty());
}

} // namespace
