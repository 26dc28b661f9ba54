// Screenshots served at present and read-backs of render targets: pixels on llvmpipe,
// failures on the recording twin, and the row-by-row copy out of pitched memory.
#include "../resources/d3d_texture_test_support.h"

#include "pc_d3d9_device/device/d3d_render_device_screenshots.h"
#include "pc_d3d9_device/device/d3d_render_target.h"

#include "korvelx/render/render_target.h"
#include "platform/d3d9/d3d9_test_hooks.h"

#include <tuple>

namespace kvl::wd3d::testing {
namespace {

using namespace d3d9;

// What a screenshot callback saw.
struct ShotResult {
    int calls = 0;
    bool success = false;
    static bool record(void* user_data, bool success) {
        auto* result = static_cast<ShotResult*>(user_data);
        ++result->calls;
        result->success = success;
        return true;
    }
};

TEST(D3DLockedRows, RowsAreCopiedOneByOneWhateverThePitch) {
    // (pitch, row bytes, rows): padding beyond a row must never reach the destination.
    for (const auto& [pitch, row_bytes, rows] : std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
             {12, 12, 3}, {16, 12, 3}, {64, 12, 5}, {12, 12, 1}, {16, 12, 0}}) {
        std::vector<uint8_t> source(size_t(pitch) * rows, 0xEE);
        for (uint32_t row = 0; row < rows; ++row)
            for (uint32_t byte = 0; byte < row_bytes; ++byte)
                source[size_t(row) * pitch + byte] = uint8_t(row * 16 + byte);
        std::vector<uint8_t> destination(size_t(row_bytes) * rows, 0);
        copy_locked_rows(destination.data(), source.data(), pitch, row_bytes, rows);
        for (uint32_t row = 0; row < rows; ++row)
            for (uint32_t byte = 0; byte < row_bytes; ++byte)
                ASSERT_EQ(destination[size_t(row) * row_bytes + byte], uint8_t(row * 16 + byte))
                    << pitch << " " << row << " " << byte;
    }
    // A row wider than the pitch reads no further than the pitch.
    std::vector<uint8_t> source{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> destination(12, 0);
    copy_locked_rows(destination.data(), source.data(), 4, 6, 2);
    EXPECT_EQ(destination, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0}));
}

class D3DScreenshotGlTest : public D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(false);
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
    }
    void TearDown() override {
        test_hooks::clear();
        D3DDeviceTest::TearDown();
    }
    void clear_back_buffer(D3DCOLOR colour) {
        ASSERT_EQ(device->device()->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
    }
};

TEST_F(D3DScreenshotGlTest, AScreenshotOfAClearedBackBufferHoldsTheClearColour) {
    clear_back_buffer(0xFF336699u);
    const ImageFormat& format = device->frame_format();
    std::vector<uint32_t> pixels(size_t(format.width) * format.height * bytes_per_pixel(format.pixel_format) / 4, 0);
    ShotResult result;
    ASSERT_TRUE(device->request_screenshot(&ShotResult::record, pixels.data(), &result));
    EXPECT_EQ(result.calls, 0);
    ASSERT_TRUE(device->present());
    EXPECT_EQ(result.calls, 1);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(pixels, std::vector<uint32_t>(64 * 48, 0xFF336699u));

    // Served once: the next present calls nobody.
    ASSERT_TRUE(device->present());
    EXPECT_EQ(result.calls, 1);
}

TEST_F(D3DScreenshotGlTest, AScreenshotWaitsThroughALostDeviceUntilAPresentSucceeds) {
    std::vector<uint32_t> pixels(64 * 48, 0);
    ShotResult result;
    device->request_screenshot(&ShotResult::record, pixels.data(), &result);
    test_hooks::set_device_lost(device->device());
    // Lost: the device is reset, nothing is presented and the request waits.
    EXPECT_FALSE(device->present());
    EXPECT_EQ(result.calls, 0);

    clear_back_buffer(0xFF00FF00u);
    ASSERT_TRUE(device->present());
    EXPECT_EQ(result.calls, 1);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(pixels, std::vector<uint32_t>(64 * 48, 0xFF00FF00u));
}

TEST_F(D3DScreenshotGlTest, ReadTextureGivesARenderTargetsPixelsAndRefusesPlainTextures) {
    SimpleRenderTarget target;
    target.set_description({A8R8G8B8, 16, 8, 64, 0});
    auto* copy = dynamic_cast<D3DSimpleRenderTarget*>(device->resource_manager().get_texture(&target));
    ASSERT_NE(copy, nullptr);
    IDirect3DDevice9& d3d = *device->device();
    ASSERT_EQ(d3d.SetRenderTarget(0, copy->d3d_surface()), D3D_OK);
    ASSERT_EQ(d3d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
    d3d.SetRenderTarget(0, device->back_buffer_surface());

    std::vector<uint32_t> pixels(16 * 8, 0);
    EXPECT_TRUE(device->read_texture(pixels.data(), &target));
    EXPECT_EQ(pixels, std::vector<uint32_t>(16 * 8, 0xFF102030u));

    SimpleTexture plain;
    LogCapture capture;
    EXPECT_FALSE(device->read_texture(pixels.data(), &plain));
    EXPECT_TRUE(capture.contains("WRN", "[D3DRenderDevice] read_texture() only handles render targets for the moment. "));
    EXPECT_EQ(plain.device_handle(), nullptr);
    device->forget_texture(&target);
}

class D3DScreenshotRecordedTest : public D3DTextureTest {
protected:
    void SetUp() override { set_up(); }
};

TEST_F(D3DScreenshotRecordedTest, FailuresAreLoggedAndReportedToTheCaller) {
    SimpleRenderTarget target;
    target.set_description({A8R8G8B8, 16, 8, 64, 0});
    ASSERT_NE(manager().get_texture(&target), nullptr);
    std::vector<uint32_t> pixels(64 * 64, 0);
    // (failing call, the screenshot's line, the read-back's line)
    for (const auto& [call, shot_line, read_line] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"CreateTexture", "[D3DRenderDevice::screenshot] CreateTexture() failed.",
              "[D3DRenderDevice]Failed reading texture. CreateTexture() failed."},
             {"GetRenderTargetData", "[D3DRenderDevice] GetRenderTargetData() failed.",
              "[D3DRenderDevice]Failed reading texture. GetRenderTargetData() failed."},
             {"LockRect", "[D3DRenderDevice::screenshot] LockRect() failed.",
              "[D3DRenderDevice]Failed reading texture. LockRect() failed."}}) {
        LogCapture capture;
        ShotResult result;
        device->request_screenshot(&ShotResult::record, pixels.data(), &result);
        recording->script(call, D3DERR_INVALIDCALL);
        EXPECT_TRUE(device->present()) << call;
        EXPECT_EQ(result.calls, 1) << call;
        EXPECT_FALSE(result.success) << call;
        EXPECT_TRUE(capture.contains("ERR", shot_line)) << call;

        recording->script(call, D3DERR_INVALIDCALL);
        EXPECT_FALSE(device->read_texture(pixels.data(), &target)) << call;
        EXPECT_TRUE(capture.contains("ERR", read_line)) << call;
    }
    // Without failures both succeed, reading the whole surface read-only.
    ShotResult result;
    device->request_screenshot(&ShotResult::record, pixels.data(), &result);
    recording->clear_calls();
    EXPECT_TRUE(device->present());
    EXPECT_TRUE(result.success);
    EXPECT_EQ(sent("LockRect"), (std::vector<std::string>{"LockRect(null, 0x10)"}));
    recording->clear_calls();
    EXPECT_TRUE(device->read_texture(pixels.data(), &target));
    EXPECT_EQ(sent("LockRect"), (std::vector<std::string>{"LockRect(null, 0x810)"}));
    device->forget_texture(&target);
}

} // namespace
} // namespace kvl::wd3d::testing
