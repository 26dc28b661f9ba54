// The recording twin: a scripted frame logs exactly the calls made, with their arguments,
// and answers what the script says.
#include "device_fixture.h"

#include "platform/d3d9/d3d9_recording.h"

namespace d3d9::testing {
namespace {

TEST(RecordingTwin, ScriptedFrameLogsTheExpectedCalls) {
    recording::Recording recording;
    recording.script("Present", D3DERR_DEVICELOST);
    recording.script("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    recording.script("CheckDeviceFormat", D3DERR_NOTAVAILABLE);

    Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                     D3DFMT_INTZ),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3D_OK);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 320;
    parameters.BackBufferHeight = 240;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.Windowed = 1;
    Ref<IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.out()),
              D3D_OK);
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.NumSimultaneousRTs, 4u);

    Ref<IDirect3DVertexBuffer9> ring;
    ASSERT_EQ(device->CreateVertexBuffer(4096, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, ring.out(),
                                         nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(ring->Lock(0, 64, &data, D3DLOCK_DISCARD), D3D_OK);
    std::memset(data, 0, 64); // the lock hands out real memory
    ring->Unlock();
    ASSERT_EQ(ring->Lock(64, 32, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    ring->Unlock();
    Ref<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(64, 64, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, texture.out(), nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 7u);

    device->BeginScene();
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTexture(1, texture.get());
    device->SetStreamSource(0, ring.get(), 0, 16);
    device->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 5);
    device->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2);
    const RECT area = {1, 2, 3, 4};
    device->Clear(1, &area, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    device->EndScene();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK); // the script ran out
    DWORD value = 0;
    device->GetRenderState(D3DRS_ZFUNC, &value);
    EXPECT_EQ(value, DWORD(D3DCMP_LESS));
    ring.reset();
    texture.reset();
    device.reset();
    d3d.reset();

    const std::vector<std::string> expected = {
        "Direct3DCreate9(32) -> #1",
        "#1.CheckDeviceFormat(0, 1, 22, 0x2, 3, \"INTZ\")",
        "#1.CheckDeviceFormat(0, 1, 22, 0x0, 3, \"DXT1\")",
        "#1.CreateDevice(0, 1, 0x40, 320x240) -> #2",
        "#2.GetDeviceCaps()",
        "#2.CreateVertexBuffer(4096, 0x208, 0x0, 0) -> #4",
        "#4.Lock(0, 64, 0x2000)",
        "#4.Unlock()",
        "#4.Lock(64, 32, 0x1000)",
        "#4.Unlock()",
        "#2.CreateTexture(64, 64, 0, 0x0, \"DXT1\", 1) -> #5",
        "#5.GetLevelCount()",
        "#2.BeginScene()",
        "#2.SetRenderState(23, 2)",
        "#2.SetSamplerState(1, 5, 2)",
        "#2.SetTexture(1, #5)",
        "#2.SetStreamSource(0, #4, 0, 16)",
        "#2.SetStreamSourceFreq(0, 0x40000005)",
        "#2.SetStreamSourceFreq(1, 0x80000001)",
        "#2.DrawIndexedPrimitive(4, 4, 0, 4, 0, 2)",
        "#2.Clear(1, {{1, 2, 3, 4}}, 0x1, 0xff102030, 1, 0)",
        "#2.EndScene()",
        "#2.Present(null, null)",
        "#2.TestCooperativeLevel()",
        "#2.TestCooperativeLevel()",
        "#2.GetRenderState(23)",
        "#4.Release()",
        "#5.Release()",
        "#2.Release()",
        "#1.Release()",
    };
    EXPECT_EQ(recording.calls(), expected);
}

TEST(RecordingTwin, ScriptedFailuresMakeNoObjectAndOnlyOneRecordingAtATime) {
    recording::Recording recording;
    EXPECT_THROW(recording::Recording second, std::logic_error);
    recording.script("CreateDevice", D3DERR_NOTAVAILABLE);
    Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS parameters{};
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &device), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(recording.calls().back(), "#1.CreateDevice(0, 1, 0x0, 0x0)");
}

TEST(RecordingTwin, WithoutARecordingTheGlDeviceIsMade) {
    {
        recording::Recording recording;
    }
    EXPECT_EQ(recording::active(), nullptr);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DADAPTER_IDENTIFIER9 identifier{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_NE(std::string(identifier.Description).find("llvmpipe"), std::string::npos);
}

} // namespace
} // namespace d3d9::testing
