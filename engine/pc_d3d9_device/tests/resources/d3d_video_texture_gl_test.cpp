// A pooled video texture on llvmpipe: what a decoder writes into its pixels
// reaches the device copy when its version changes, and not before.
#include "../../../korvelx/tests/files/temp_folder.h"
#include "../device/d3d_device_fixture.h"
#include "textured_quad_draw.h"

#include "pc_d3d9_device/resources/d3d_image_textures.h"
#include "pc_d3d9_device/resources/d3d_resource_manager.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "korvelx/media/video_manager.h"
#include "korvelx/media/video_texture.h"

#include <cstring>
#include <vector>

namespace kvl::wd3d::testing {
namespace {

using namespace d3d9;

class D3DVideoTexturePixelsTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(false);
        reset_texture_format_table_for_tests();
        ASSERT_TRUE(device->set_up_mode(windowed(64, 64)));
    }
    IDirect3DDevice9& d3d() { return *device->device(); }

    // Each pixel of a width x height target samples the texture at its own centre;
    // the pixels as 0xRRGGBB, rows top first.
    std::vector<uint32_t> draw(IDirect3DBaseTexture9* texture, uint32_t width, uint32_t height) {
        const D3DReference<IDirect3DSurface9> surface = draw_textured_quad(d3d(), texture, width, height);
        std::vector<uint32_t> pixels = read_target_pixels(d3d(), surface.get(), width, height);
        for (uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }
};

TEST_F(D3DVideoTexturePixelsTest, DecodedPixelsReachTheDeviceCopyWhenTheVersionChanges) {
    kvl_test::TempFolder folder;
    folder.write("video_texture_pool.xml", R"(<pool><texture size_x="4" size_y="2"/></pool>)");
    VideoManager manager(device.get(), true);
    manager.load_texture_pool(folder.path() + "video_texture_pool.xml");
    ASSERT_EQ(manager.pool().size(), 1u);
    VideoTexture& video = **manager.pool().begin();

    device->update_texture(&video);
    D3DKvlTexture* copy = device->resource_manager().get_texture(&video);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(draw(copy->d3d_texture(), 4, 2), std::vector<uint32_t>(8, 0)) << "the zeroed buffer";

    // A frame as a decoder writes it: blue, green, red, unused a texel, rows top first.
    std::vector<uint32_t> frame(8);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = uint32_t(0x102030 * (i + 1)) & 0xFFFFFF;
        std::memcpy(&video.pixels()[i * 4], &frame[i], 4);
    }
    device->update_texture(&video);
    EXPECT_EQ(draw(copy->d3d_texture(), 4, 2), std::vector<uint32_t>(8, 0)) << "unseen under the old version";

    video.increment_version();
    device->update_texture(&video);
    EXPECT_EQ(draw(copy->d3d_texture(), 4, 2), frame);
}

} // namespace
} // namespace kvl::wd3d::testing
