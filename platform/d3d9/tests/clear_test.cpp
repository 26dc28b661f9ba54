// Clearing and reading back through the layer alone.
#include "device_fixture.h"

namespace d3d9::testing {
namespace {

using ClearTest = DeviceTest;

TEST_F(ClearTest, ClearedBackBufferReadsBackTheColourEverywhere) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(10, 128, 250), 1.0f, 0),
              D3D_OK);
    const Image image = read_back();
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (D3DCOLOR pixel : image.pixels)
        ASSERT_EQ(pixel, D3DCOLOR_XRGB(10, 128, 250));
}

TEST_F(ClearTest, RectanglesAreTopLeftAndClippedToTheViewport) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    const RECT rect{2, 1, 5, 3};
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    D3DVIEWPORT9 viewport{40, 30, 10, 10, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    const RECT wide{0, 0, int(width), int(height)};
    ASSERT_EQ(device->Clear(1, &wide, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
    const Image image = read_back();
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            D3DCOLOR expected = D3DCOLOR_XRGB(0, 0, 0);
            if (x >= 2 && x < 5 && y >= 1 && y < 3)
                expected = D3DCOLOR_XRGB(255, 0, 0);
            if (x >= 40 && x < 50 && y >= 30 && y < 40)
                expected = D3DCOLOR_XRGB(0, 255, 0);
            ASSERT_EQ(image.at(x, y), expected) << x << "," << y;
        }
}

} // namespace
} // namespace d3d9::testing
