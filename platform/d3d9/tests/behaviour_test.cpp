// Buffer lock flags, shader failures, the device's thread and missing extensions.
#include "device_fixture.h"

#include "platform/d3d9/d3d9_gl_context.h"
#include "platform/threads/thread.h"

#include <thread>

namespace d3d9::testing {
namespace {

using BehaviourTest = DeviceTest;

std::vector<ColouredVertex> screen_quad(float left, float top, float right, float bottom, D3DCOLOR colour) {
    auto cx = [](float x) { return x / (DeviceTest::width / 2.0f) - 1.0f; };
    auto cy = [](float y) { return 1.0f - y / (DeviceTest::height / 2.0f); };
    return {{cx(left), cy(top), 0.5f, colour},     {cx(right), cy(top), 0.5f, colour},
            {cx(left), cy(bottom), 0.5f, colour},  {cx(right), cy(top), 0.5f, colour},
            {cx(right), cy(bottom), 0.5f, colour}, {cx(left), cy(bottom), 0.5f, colour}};
}

TEST_F(BehaviourTest, DiscardThenNoOverwriteWritesBothShowInOneFrame) {
    const UINT quad_bytes = 6 * sizeof(ColouredVertex);
    Ref<IDirect3DVertexBuffer9> ring;
    ASSERT_EQ(device->CreateVertexBuffer(2 * quad_bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                         ring.out(), nullptr),
              D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, black, 1.0f, 0);
    use_coloured_pass();
    device->SetStreamSource(0, ring.get(), 0, sizeof(ColouredVertex));

    const auto first = screen_quad(4, 4, 20, 20, D3DCOLOR_XRGB(255, 0, 0));
    void* data = nullptr;
    ASSERT_EQ(ring->Lock(0, quad_bytes, &data, D3DLOCK_DISCARD), D3D_OK);
    std::memcpy(data, first.data(), quad_bytes);
    ASSERT_EQ(ring->Unlock(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);

    const auto second = screen_quad(30, 4, 46, 20, D3DCOLOR_XRGB(0, 255, 0));
    ASSERT_EQ(ring->Lock(quad_bytes, quad_bytes, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    std::memcpy(data, second.data(), quad_bytes);
    ASSERT_EQ(ring->Unlock(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 2), D3D_OK);

    const Image image = read_back();
    EXPECT_EQ(image.at(12, 12), D3DCOLOR_XRGB(255, 0, 0));
    EXPECT_EQ(image.at(38, 12), D3DCOLOR_XRGB(0, 255, 0));
    EXPECT_EQ(image.at(25, 12), black);
}

TEST_F(BehaviourTest, LocksOutsideTheBufferOrTwiceAreRefused) {
    Ref<IDirect3DVertexBuffer9> buffer;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, buffer.out(), nullptr), D3D_OK);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Lock(65, 0, &data, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(buffer->Lock(0, 4, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
}

TEST_F(BehaviourTest, ABrokenPixelShaderFailsWithItsLogAndDrawingGoesOn) {
    const char* const broken = "#version 330 core\nvoid main() {\n    out_COLOR0 = vec4(1.0) * undefined_thing;\n}\n";
    IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
    Ref<ID3DXBuffer> errors;
    EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(broken), &shader, errors.out()),
              D3DERR_INVALIDCALL);
    ASSERT_TRUE(errors);
    const std::string log(static_cast<const char*>(errors->GetBufferPointer()));
    EXPECT_NE(log.find("undefined_thing"), std::string::npos) << log;
    // The log's line numbers are the code block's own (Mesa writes "0:line(column)").
    EXPECT_NE(log.find("0:3("), std::string::npos) << log;
    EXPECT_EQ(errors->GetBufferSize(), log.size() + 1);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, black, 1.0f, 0);
    ASSERT_EQ(draw_screen_rect(0, 0, width, height, D3DCOLOR_XRGB(1, 2, 3)), D3D_OK);
    EXPECT_EQ(read_back().at(5, 5), D3DCOLOR_XRGB(1, 2, 3));
}

TEST_F(BehaviourTest, ADrawWithoutShadersIsRefusedNotACrash) {
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
}

TEST_F(BehaviourTest, ACallFromAnotherThreadRaisesNamingBothThreads) {
    const platform::ThreadId owner = platform::current_thread_id();
    platform::ThreadId caller = 0;
    std::string message;
    std::thread([&] {
        caller = platform::current_thread_id();
        try {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        } catch (const WrongThreadError& error) {
            message = error.what();
        }
    }).join();
    EXPECT_NE(message.find(std::to_string(owner)), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(caller)), std::string::npos) << message;
    // The device still works on its own thread.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

TEST_F(BehaviourTest, AMissingExtensionFailsDeviceCreationNamingIt) {
    TearDown();
    for (const char* extension : {"GL_ARB_clip_control", "GL_EXT_texture_compression_s3tc"}) {
        gl::hide_extension_for_tests(extension);
        ::testing::internal::CaptureStderr();
        d3d.p = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = 8;
        parameters.BackBufferHeight = 8;
        IDirect3DDevice9* created = nullptr;
        const HRESULT result = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &created);
        const std::string output = ::testing::internal::GetCapturedStderr();
        gl::hide_extension_for_tests("");
        EXPECT_EQ(result, D3DERR_NOTAVAILABLE) << extension;
        EXPECT_EQ(created, nullptr);
        EXPECT_NE(output.find(extension), std::string::npos) << output;
        d3d.reset();
    }
    // Without the hook the same call makes a device.
    create(nullptr);
}

TEST(Direct3DObject, AnswersOneAdapterItsModesAndFormats) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    Ref<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 identifier{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_NE(std::string(identifier.Description).find("llvmpipe"), std::string::npos) << identifier.Description;
    const UINT modes = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    EXPECT_GT(modes, 0u);
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, modes, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_GE(caps.MaxTextureWidth, 4096u);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    const DWORD linear = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFLINEAR;
    EXPECT_EQ(caps.TextureFilterCaps & linear, linear);

    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        DWORD format;
        HRESULT expected;
    };
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, FOURCC_INTZ, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, FOURCC_NULL, D3D_OK},
        {0, D3DRTYPE_TEXTURE, FOURCC_ATI2, D3D_OK},
        {0, D3DRTYPE_SURFACE, FOURCC_NVDB, D3DERR_NOTAVAILABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, D3DFORMAT(c.format)),
                  c.expected)
            << std::hex << c.format << " usage " << c.usage;
}

// Values written by hand from the documentation, spot-checked where a slip is likeliest.
TEST(Direct3DValues, FourCCsAndResultCodesHaveTheirDocumentedValues) {
    EXPECT_EQ(DWORD(D3DFMT_DXT1), 0x31545844u);
    EXPECT_EQ(FOURCC_INTZ, 0x5A544E49u);
    EXPECT_EQ(DWORD(D3DERR_INVALIDCALL), 0x8876086Cu);
    EXPECT_EQ(DWORD(D3DERR_NOTAVAILABLE), 0x8876086Au);
    EXPECT_EQ(DWORD(D3DERR_DEVICELOST), 0x88760868u);
    EXPECT_EQ(DWORD(D3DERR_DEVICENOTRESET), 0x88760869u);
    EXPECT_EQ(DWORD(D3DERR_OUTOFVIDEOMEMORY), 0x8876017Cu);
    EXPECT_EQ(D3DRS_BLENDOPALPHA, 209u);
    EXPECT_EQ(D3DPS_VERSION(2, 0), 0xFFFF0200u);
}

} // namespace
} // namespace d3d9::testing
