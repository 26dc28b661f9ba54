// A frame read back from the device layer and written with the engine's Targa
// writer: what later screenshots do, checked by an independent reader.
#include "image_test_support.h"

#include "korvelx/image/targa_image_parser.h"
#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace d3d9;

constexpr UINT width = 32, height = 24;

struct Released {
    void operator()(IUnknown* object) const {
        if (object)
            object->Release();
    }
};

TEST(DeviceFrameTarga, ReadBackFrameIsWrittenTopRowFirst) {
    // Every machine draws on llvmpipe, so pixels are the same everywhere.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    std::unique_ptr<IDirect3D9, Released> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = 1;
    IDirect3DDevice9* created = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &parameters, &created),
              D3D_OK);
    std::unique_ptr<IDirect3DDevice9, Released> device(created);

    // The whole frame in one colour, a band along the top rows in another.
    constexpr D3DCOLOR background = D3DCOLOR_XRGB(20, 40, 60), band = D3DCOLOR_XRGB(250, 120, 10);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), D3D_OK);
    const RECT top_band{4, 0, 12, 3};
    ASSERT_EQ(device->Clear(1, &top_band, D3DCLEAR_TARGET, band, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &surface), D3D_OK);
    std::unique_ptr<IDirect3DSurface9, Released> target(surface);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    std::unique_ptr<IDirect3DSurface9, Released> copy(surface);
    ASSERT_EQ(device->GetRenderTargetData(target.get(), copy.get()), D3D_OK);
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < height; ++y)
        std::memcpy(&bgra[size_t(y) * width * 4], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                    width * 4);
    copy->UnlockRect();

    kvl::Archive archive = kvl_test::writable_archive("frame.tga");
    ASSERT_TRUE(kvl::save_targa32(archive, width, height, bgra.data()));
    const std::string bytes = kvl_test::stored_bytes(archive);

    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h,
                                          &channels, 4);
    ASSERT_NE(rgba, nullptr) << stbi_failure_reason();
    ASSERT_EQ(w, int(width));
    ASSERT_EQ(h, int(height));
    auto pixel = [&](int x, int y) {
        const stbi_uc* p = rgba + (size_t(y) * w + x) * 4;
        return D3DCOLOR_XRGB(p[0], p[1], p[2]);
    };
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
        EXPECT_EQ(pixel(x, y), background) << "corner " << x << "," << y;
    EXPECT_EQ(pixel(4, 0), band);
    EXPECT_EQ(pixel(11, 2), band);
    EXPECT_EQ(pixel(11, 3), background);
    EXPECT_EQ(pixel(8, h - 2), background);
    stbi_image_free(rgba);
}

} // namespace
