// The adapter: identifier, caps and modes from the driver and the display, the test hooks
// that stand in for other adapters, the lost device, and the gamma ramp of a window.
#include "child_process.h"
#include "device_fixture.h"

#include "platform/d3d9/d3d9_test_hooks.h"

#include <SDL2/SDL.h>

namespace d3d9::testing {
namespace {

class AdapterTest : public DeviceTest {
protected:
    void TearDown() override {
        test_hooks::clear();
        DeviceTest::TearDown();
    }
};

TEST_F(AdapterTest, IdentifierCapsAndHeadlessModesComeFromTheDriver) {
    D3DADAPTER_IDENTIFIER9 identifier{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_EQ(identifier.VendorId, 0u) << identifier.Driver; // Mesa's own driver has no PCI vendor
    EXPECT_NE(std::string(identifier.Description).find("llvmpipe"), std::string::npos);

    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.TextureCaps & D3DPTEXTURECAPS_POW2, 0u);
    EXPECT_EQ(caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY, 0u);
    const DWORD kinds = D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP;
    EXPECT_EQ(caps.TextureCaps & kinds, kinds);
    EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
    EXPECT_GE(caps.MaxVolumeExtent, 256u);
    EXPECT_GE(caps.MaxTextureAspectRatio, caps.MaxTextureWidth);

    // Without a display: the fixed list.
    const D3DDISPLAYMODE expected[] = {{640, 480, 60, D3DFMT_X8R8G8B8},
                                       {800, 600, 60, D3DFMT_X8R8G8B8},
                                       {1024, 768, 60, D3DFMT_X8R8G8B8},
                                       {1280, 720, 60, D3DFMT_X8R8G8B8},
                                       {1920, 1080, 60, D3DFMT_X8R8G8B8}};
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), std::size(expected));
    for (UINT i = 0; i < std::size(expected); ++i) {
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
        EXPECT_EQ(mode.Width, expected[i].Width);
        EXPECT_EQ(mode.Height, expected[i].Height);
        EXPECT_EQ(mode.RefreshRate, 60u);
    }
}

TEST_F(AdapterTest, InjectedCapsVendorModesAndFormatsAnswerAsGiven) {
    D3DCAPS9 small{};
    small.DeviceType = D3DDEVTYPE_HAL;
    small.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    small.MaxTextureWidth = small.MaxTextureHeight = 2048;
    small.NumSimultaneousRTs = 1;
    small.PixelShaderVersion = D3DPS_VERSION(2, 0);
    test_hooks::set_caps(&small);
    test_hooks::set_vendor_id(0x10DE);
    const std::vector<D3DDISPLAYMODE> modes = {{1024, 768, 75, D3DFMT_X8R8G8B8}, {1600, 1200, 85, D3DFMT_X8R8G8B8}};
    test_hooks::set_modes(&modes);
    test_hooks::set_format_available(D3DFMT_NVDB, true);
    test_hooks::set_format_available(D3DFMT_INTZ, false);

    D3DCAPS9 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.NumSimultaneousRTs, 1u);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    D3DADAPTER_IDENTIFIER9 identifier{};
    d3d->GetAdapterIdentifier(0, 0, &identifier);
    EXPECT_EQ(identifier.VendorId, 0x10DEu);
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1600u);
    EXPECT_EQ(mode.RefreshRate, 85u);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, D3DFMT_NVDB), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                     D3DFMT_INTZ),
              D3DERR_NOTAVAILABLE);

    // Cleared, the driver answers again.
    test_hooks::clear();
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                     D3DFMT_INTZ),
              D3D_OK);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 5u);
}

TEST_F(AdapterTest, LostDeviceResetsOnceDefaultPoolResourcesAreReleased) {
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Ref<IDirect3DTexture9> target, managed;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.out(),
                                    nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.out(), nullptr), D3D_OK);
    test_hooks::set_device_lost(device.get());
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.Windowed = 1;
    parameters.EnableAutoDepthStencil = 1;
    parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    target.reset();
    // Managed resources survive a reset.
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(managed->GetLevelCount(), 1u);
}

TEST_F(AdapterTest, EveryDefaultPoolKindKeepsResetFromSucceeding) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.Windowed = 1;
    const std::function<IUnknown*()> makers[] = {
        [&] {
            IDirect3DVertexBuffer9* buffer = nullptr;
            device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr);
            return buffer;
        },
        [&] {
            IDirect3DIndexBuffer9* buffer = nullptr;
            device->CreateIndexBuffer(64, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &buffer, nullptr);
            return buffer;
        },
        [&] {
            IDirect3DSurface9* surface = nullptr;
            device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 1, &surface, nullptr);
            return surface;
        },
        [&] {
            IDirect3DSurface9* surface = nullptr;
            device->CreateRenderTarget(8, 8, D3DFMT_NULL, D3DMULTISAMPLE_NONE, 0, 0, &surface, nullptr);
            return surface;
        },
        [&] {
            IDirect3DCubeTexture9* cube = nullptr;
            device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr);
            return cube;
        },
    };
    for (const auto& make : makers) {
        IUnknown* resource = make();
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
        resource->Release();
        EXPECT_EQ(device->Reset(&parameters), D3D_OK);
    }
}

// Run under Xvfb by the test below: modes from SDL, and the gamma ramp on the window.
TEST(AdapterWindow, ModesAndGammaForAnotherProcess) {
    if (!std::getenv("KVL_D3D9_GAMMA_CHILD"))
        GTEST_SKIP() << "run by ModesComeFromSdlAndTheGammaRampLeavesReadBackAlone";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("d3d9 gamma", 0, 0, 64, 48, SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
        const int count = SDL_GetNumDisplayModes(0);
        ASSERT_GT(count, 0);
        ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), UINT(count));
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode sdl{};
            SDL_GetDisplayMode(0, i, &sdl);
            D3DDISPLAYMODE mode{};
            ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, UINT(i), &mode), D3D_OK);
            EXPECT_EQ(mode.Width, UINT(sdl.w));
            EXPECT_EQ(mode.Height, UINT(sdl.h));
        }

        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = 64;
        parameters.BackBufferHeight = 48;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.hDeviceWindow = window;
        parameters.Windowed = 1;
        Ref<IDirect3DDevice9> device;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                    device.out()),
                  D3D_OK);
        const RECT half = {0, 0, 32, 48};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(40, 80, 120), 1.0f, 0);
        device->Clear(1, &half, D3DCLEAR_TARGET, D3DCOLOR_XRGB(200, 100, 50), 1.0f, 0);
        auto read = [&] {
            Ref<IDirect3DSurface9> back, copy;
            device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.out());
            device->CreateOffscreenPlainSurface(64, 48, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, copy.out(), nullptr);
            EXPECT_EQ(device->GetRenderTargetData(back.get(), copy.get()), D3D_OK);
            D3DLOCKED_RECT locked{};
            copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
            std::vector<uint8_t> pixels(static_cast<uint8_t*>(locked.pBits),
                                        static_cast<uint8_t*>(locked.pBits) + 64 * 48 * 4);
            copy->UnlockRect();
            return pixels;
        };
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const std::vector<uint8_t> before = read();

        // Gamma 2: entry i = 65535 * sqrt(i / 255).
        D3DGAMMARAMP ramp{};
        for (int i = 0; i < 256; ++i)
            ramp.red[i] = ramp.green[i] = ramp.blue[i] = WORD(65535.0 * std::sqrt(i / 255.0));
        device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
        D3DGAMMARAMP read_ramp{};
        device->GetGammaRamp(0, &read_ramp);
        EXPECT_EQ(std::memcmp(&read_ramp, &ramp, sizeof ramp), 0);
        Uint16 red[256], green[256], blue[256];
        ASSERT_EQ(SDL_GetWindowGammaRamp(window, red, green, blue), 0) << SDL_GetError();
        // The display may hold fewer bits per entry than sixteen.
        for (int i = 0; i < 256; i += 17) {
            EXPECT_NEAR(red[i], ramp.red[i], 257) << i;
            EXPECT_NEAR(blue[i], ramp.blue[i], 257) << i;
        }
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_TRUE(read() == before);
    }
    SDL_DestroyWindow(window);
    // SDL's video stays up: quitting unloads the X libraries it loaded for the ramp, and
    // what they keep at exit would show as leaks of an unknown module.
}

TEST(AdapterWindow, ModesComeFromSdlAndTheGammaRampLeavesReadBackAlone) {
    if (!xvfb_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb server;
    ASSERT_TRUE(server.start());
    EXPECT_EQ(run_self("AdapterWindow.ModesAndGammaForAnotherProcess",
                       {"DISPLAY=" + server.display, "SDL_VIDEODRIVER=x11", "KVL_D3D9_GAMMA_CHILD=1",
                        "LIBGL_ALWAYS_SOFTWARE=1"}),
              0);
}

} // namespace
} // namespace d3d9::testing
