// The video texture pool and the video pixel copy.
#include "korvelx/utility/log.h"
#include "korvelx/media/video_manager.h"
#include "korvelx/media/video_texture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>
#include <vector>

namespace {

using kvl::VideoManager;
using kvl::VideoTexture;

kvl::BinkVideo* fake_video() { return reinterpret_cast<kvl::BinkVideo*>(uintptr_t{64}); }

TEST(VideoManager, GivesTheSmallestPooledTextureAndTakesItBack) {
    VideoManager manager(nullptr, true);
    auto* large = new VideoTexture(512, 512);
    auto* small = new VideoTexture(256, 256);
    auto* wide = new VideoTexture(1024, 512);
    auto* empty = new VideoTexture(0, 0);
    for (VideoTexture* t : {large, small, wide, empty})
        manager.add_to_pool(t);
    EXPECT_EQ(manager.all_textures().size(), 4u);

    kvl::LogCapture capture;
    VideoTexture* given = manager.acquire(fake_video());
    EXPECT_EQ(given, small);
    EXPECT_EQ(given->video(), fake_video());
    EXPECT_TRUE(capture.contains("INF", "[VideoManager] Gave video texture from pool"));
    EXPECT_EQ(std::count(manager.pool().begin(), manager.pool().end(), small), 0);

    manager.release(given);
    manager.release(given);
    EXPECT_TRUE(capture.contains("INF", "[VideoManager] Received video texture to pool"));
    EXPECT_EQ(given->video(), nullptr);
    EXPECT_EQ(manager.pool().size(), 4u);
    EXPECT_EQ(manager.acquire(fake_video()), small);
    EXPECT_EQ(manager.acquire(fake_video()), large);
    EXPECT_EQ(manager.acquire(fake_video()), wide);
    // 0x0 is never lent.
    EXPECT_EQ(manager.acquire(fake_video()), nullptr);
    EXPECT_EQ(manager.pool().size(), 1u);
    delete small;
    delete large;
    delete wide;
}

TEST(VideoManager, EqualAreasGoInLoadOrder) {
    VideoManager manager(nullptr, true);
    // Many of one area, so that an order by address would show.
    std::vector<VideoTexture*> made;
    for (int i = 0; i < 16; ++i)
        made.push_back(i % 2 ? new VideoTexture(128, 256) : new VideoTexture(256, 128));
    for (VideoTexture* t : made)
        manager.add_to_pool(t);
    VideoTexture* first = manager.acquire(fake_video());
    VideoTexture* second = manager.acquire(fake_video());
    EXPECT_EQ(first, made[0]);
    EXPECT_EQ(second, made[1]);
    // Given back last to first, they still come out first loaded first.
    manager.release(second);
    manager.release(first);
    EXPECT_EQ(manager.pool().front(), made[0]);
    EXPECT_EQ(manager.acquire(fake_video()), made[0]);
    EXPECT_EQ(manager.acquire(fake_video()), made[1]);
    EXPECT_EQ(manager.acquire(fake_video()), made[2]);
    for (int i = 0; i < 3; ++i)
        delete made[size_t(i)];
}

TEST(VideoTexture, IdentityAndSizeCheck) {
    VideoTexture texture(4, 2);
    EXPECT_TRUE(texture.is_a(0xF94E5821));
    EXPECT_TRUE(texture.is_a(kvl::Texture::TYPE_ID));
    EXPECT_FALSE(texture.is_a(kvl::UpdatableTexture::TYPE_ID));
    EXPECT_EQ(texture.description().pixel_format, kvl::X8R8G8B8);
    EXPECT_EQ(texture.description().pitch, 16u);
    EXPECT_FALSE(texture.multi_buffered());
    const uint32_t version = texture.version();
    texture.set_video(fake_video());
    EXPECT_GT(texture.version(), version);
    VideoTexture none(0, 3);
    try {
        none.set_video(fake_video());
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "[VideoTexture] Attempt to assign video of incompatible size to VideoTexture");
    }
    none.set_video(nullptr);
}

struct CopyCase {
    const char* what;
    uint32_t pitch;
    uint32_t height;
};

class VideoPixelCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(VideoPixelCopy, CopiesOnlyTheRowsAndBytesBothSidesHold) {
    const CopyCase& c = GetParam();
    VideoTexture texture(4, 3); // pitch 16
    for (size_t i = 0; i < texture.pixels().size(); ++i)
        texture.pixels()[i] = static_cast<uint8_t>(i + 1);
    // Exactly the destination's bytes: the sanitizer catches any overrun.
    std::vector<uint8_t> out(static_cast<size_t>(c.pitch) * c.height, 0xEE);
    texture.copy_pixels(out.data(), {kvl::X8R8G8B8, 4, c.height, c.pitch, 0});
    const uint32_t rows = std::min(c.height, 3u);
    const uint32_t bytes = std::min(c.pitch, 16u);
    for (uint32_t r = 0; r < c.height; ++r)
        for (uint32_t b = 0; b < c.pitch; ++b) {
            const uint8_t expected = (r < rows && b < bytes) ? static_cast<uint8_t>(r * 16 + b + 1) : 0xEE;
            ASSERT_EQ(out[r * c.pitch + b], expected) << c.what << " row " << r << " byte " << b;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoPixelCopy,
                         ::testing::Values(CopyCase{"equal pitch", 16, 3}, CopyCase{"larger pitch", 24, 3},
                                           CopyCase{"smaller pitch", 8, 3}, CopyCase{"shorter destination", 16, 2},
                                           CopyCase{"taller destination", 16, 5}));

} // namespace
