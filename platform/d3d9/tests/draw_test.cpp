// One full frame through the layer: clear, an indexed draw with vertex colours, and
// textured draws from an A8R8G8B8 and a DXT1 texture, read back headless.
#include "child_process.h"
#include "device_fixture.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// SDL's X11 start-up leaves a block of libdbus allocated, and Mesa's X11 driver, once
// unloaded, leaves its blocks unreachable (clang's LeakSanitizer reports them): the
// system's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:swrast_dri.so\nleak:libLLVM-15.so\nleak:libGLX_mesa.so\n";
}

namespace d3d9::testing {
namespace {

struct TexturedVertex {
    float x, y, z;
    float u, v;
};

const D3DVERTEXELEMENT9 textured_elements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

const char* const textured_vertex_code = R"(#version 330 core
in vec3 in_POSITION0;
in vec2 in_TEXCOORD0;
out vec2 uv;
void main() {
    gl_Position = vec4(in_POSITION0, 1.0);
    uv = in_TEXCOORD0;
}
)";

const char* const textured_pixel_code = R"(#version 330 core
layout(binding = 0) uniform sampler2D diffuse;
in vec2 uv;
void main() {
    out_COLOR0 = texture(diffuse, uv);
}
)";

constexpr D3DCOLOR clear_colour = D3DCOLOR_XRGB(20, 40, 60);
constexpr D3DCOLOR vertex_colour = D3DCOLOR_ARGB(255, 200, 100, 50);
constexpr D3DCOLOR yellow = D3DCOLOR_XRGB(255, 255, 0), blue = D3DCOLOR_XRGB(0, 0, 255);
// The 2x2 texture: first row red, green; second row blue, white.
constexpr D3DCOLOR texels[4] = {D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0), D3DCOLOR_XRGB(0, 0, 255),
                                D3DCOLOR_XRGB(255, 255, 255)};

class FrameTest : public DeviceTest {
protected:
    float cx(float x) const { return x / (width / 2.0f) - 1.0f; }
    float cy(float y) const { return 1.0f - y / (height / 2.0f); }

    void draw_frame() {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear_colour, 1.0f, 0), D3D_OK);

        // Indexed: four unused vertices first, reached past by the base vertex.
        std::vector<ColouredVertex> vertices(4, ColouredVertex{9, 9, 9, 0});
        for (auto [x, y] : {std::pair{8.0f, 8.0f}, {24.0f, 8.0f}, {24.0f, 24.0f}, {8.0f, 24.0f}})
            vertices.push_back({cx(x), cy(y), 0.5f, vertex_colour});
        Ref<IDirect3DVertexBuffer9> colour_buffer(vertex_buffer(vertices, D3DPOOL_DEFAULT));
        const uint16_t indices[] = {0, 1, 3, 1, 2, 3};
        Ref<IDirect3DIndexBuffer9> index_buffer;
        ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                            index_buffer.out(), nullptr),
                  D3D_OK);
        void* data = nullptr;
        ASSERT_EQ(index_buffer->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, indices, sizeof indices);
        index_buffer->Unlock();
        use_coloured_pass();
        device->SetStreamSource(0, colour_buffer.get(), 0, sizeof(ColouredVertex));
        device->SetIndices(index_buffer.get());
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK);

        // Textured quads.
        Ref<IDirect3DVertexShader9> vs(vertex_shader(textured_vertex_code));
        Ref<IDirect3DPixelShader9> ps(pixel_shader(textured_pixel_code));
        Ref<IDirect3DVertexDeclaration9> declaration;
        ASSERT_EQ(device->CreateVertexDeclaration(textured_elements, declaration.out()), D3D_OK);
        device->SetVertexShader(vs.get());
        device->SetPixelShader(ps.get());
        device->SetVertexDeclaration(declaration.get());

        Ref<IDirect3DTexture9> argb;
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, argb.out(), nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(argb->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[y * 2], 8);
        ASSERT_EQ(argb->UnlockRect(0), D3D_OK);

        Ref<IDirect3DTexture9> dxt1;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, dxt1.out(), nullptr), D3D_OK);
        ASSERT_EQ(dxt1->LockRect(0, &locked, nullptr, 0), D3D_OK);
        ASSERT_EQ(locked.Pitch, 8);
        // Colour 0 yellow, colour 1 blue (RGB565); rows 0-1 pick colour 0, rows 2-3 colour 1.
        const uint8_t block[8] = {0xE0, 0xFF, 0x1F, 0x00, 0x00, 0x00, 0x55, 0x55};
        std::memcpy(locked.pBits, block, sizeof block);
        ASSERT_EQ(dxt1->UnlockRect(0), D3D_OK);

        draw_textured(argb.get(), 32, 8, 48, 24);
        draw_textured(dxt1.get(), 8, 28, 24, 44);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    void draw_textured(IDirect3DTexture9* texture, float left, float top, float right, float bottom) {
        const std::vector<TexturedVertex> quad = {
            {cx(left), cy(top), 0.5f, 0, 0},    {cx(right), cy(top), 0.5f, 1, 0},
            {cx(left), cy(bottom), 0.5f, 0, 1}, {cx(right), cy(bottom), 0.5f, 1, 1},
        };
        Ref<IDirect3DVertexBuffer9> buffer(vertex_buffer(quad, D3DPOOL_SYSTEMMEM));
        device->SetStreamSource(0, buffer.get(), 0, sizeof(TexturedVertex));
        device->SetTexture(0, texture);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        device->SetTexture(0, nullptr);
    }

    static void check_frame(const Image& image) {
        for (auto [x, y] : {std::pair{0u, 0u}, {width - 1, 0u}, {0u, height - 1}, {width - 1, height - 1}})
            EXPECT_EQ(image.at(x, y), clear_colour) << "corner " << x << "," << y;
        EXPECT_TRUE(near_colour(image.at(16, 16), vertex_colour));
        EXPECT_TRUE(near_colour(image.at(8, 8), vertex_colour));
        EXPECT_TRUE(near_colour(image.at(23, 23), vertex_colour));
        EXPECT_EQ(image.at(7, 16), clear_colour);
        EXPECT_EQ(image.at(24, 16), clear_colour);
        // The texture's first row is at the top.
        EXPECT_TRUE(near_colour(image.at(36, 12), texels[0]));
        EXPECT_TRUE(near_colour(image.at(44, 12), texels[1]));
        EXPECT_TRUE(near_colour(image.at(36, 20), texels[2]));
        EXPECT_TRUE(near_colour(image.at(44, 20), texels[3]));
        EXPECT_TRUE(near_colour(image.at(16, 30), yellow));
        EXPECT_TRUE(near_colour(image.at(16, 34), yellow));
        EXPECT_TRUE(near_colour(image.at(16, 38), blue));
        EXPECT_TRUE(near_colour(image.at(16, 42), blue));
    }
};

TEST_F(FrameTest, ClearIndexedColoursAndTexturesReadBackAsDrawn) {
    draw_frame();
    check_frame(read_back());
}

// Used by the thread-count test from a child process: writes the frame's pixels.
TEST_F(FrameTest, WritesTheFrameForAnotherProcess) {
    const char* path = std::getenv("KVL_D3D9_FRAME_FILE");
    if (!path)
        GTEST_SKIP() << "run by ImageIsTheSameOnOneAndFourLlvmpipeThreads";
    draw_frame();
    const Image image = read_back();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size() * 4));
}

TEST(FrameThreads, ImageIsTheSameOnOneAndFourLlvmpipeThreads) {
    char folder[] = "/tmp/kvl_d3d9_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::vector<std::string> images;
    for (const char* threads : {"0", "4"}) {
        const std::string file = std::string(folder) + "/frame_" + threads;
        ASSERT_EQ(run_self("FrameTest.WritesTheFrameForAnotherProcess",
                           {"LP_NUM_THREADS=" + std::string(threads), "KVL_D3D9_FRAME_FILE=" + file}),
                  0);
        std::ifstream in(file, std::ios::binary);
        images.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::remove(file.c_str());
    }
    rmdir(folder);
    EXPECT_EQ(images[0].size(), size_t(DeviceTest::width) * DeviceTest::height * 4);
    EXPECT_TRUE(images[0] == images[1]);
}

// Run by the Xvfb test in a process of its own, with DISPLAY naming the server: draws
// the frame into an SDL window, presents it, checks what the window shows and writes
// the read-back.
TEST_F(FrameTest, PresentsForAnotherProcess) {
    const char* path = std::getenv("KVL_D3D9_PRESENT_FILE");
    if (!path)
        GTEST_SKIP() << "run by PresentsIntoAnSdlWindowUnderXvfbWithTheHeadlessImage";
    TearDown();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("d3d9 present", 0, 0, int(width), int(height), SDL_WINDOW_OPENGL);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // Wait until the window is on screen, so that what Present shows stays there.
    for (int i = 0; i < 200; ++i) {
        SDL_Event event;
        bool exposed = false;
        while (SDL_PollEvent(&event))
            exposed |= event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED;
        if (exposed)
            break;
        SDL_Delay(5);
    }
    create(window);
    draw_frame();
    const Image windowed = read_back();
    // What Present blitted into the window's framebuffer (llvmpipe's swap copies, so it
    // is still there), whose first GL row is the bottom.
    std::vector<uint8_t> shown(size_t(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
    D3DCOLOR top_left = 0, texel = 0;
    std::memcpy(&top_left, &shown[(size_t(height - 1) * width) * 4], 4);
    std::memcpy(&texel, &shown[(size_t(height - 1 - 12) * width + 36) * 4], 4);
    EXPECT_EQ(top_left | 0xFF000000u, windowed.at(0, 0));
    EXPECT_TRUE(near_colour(texel | 0xFF000000u, windowed.at(36, 12)));
    TearDown();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(windowed.pixels.data()), std::streamsize(windowed.pixels.size() * 4));
}

TEST_F(FrameTest, PresentsIntoAnSdlWindowUnderXvfbWithTheHeadlessImage) {
    if (!xvfb_installed())
        GTEST_SKIP() << "Xvfb is not installed";
    draw_frame();
    const Image headless = read_back();

    Xvfb server;
    ASSERT_TRUE(server.start());
    char folder[] = "/tmp/kvl_d3d9_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/windowed";
    EXPECT_EQ(run_self("FrameTest.PresentsForAnotherProcess",
                       {"DISPLAY=" + server.display, "SDL_VIDEODRIVER=x11", "KVL_D3D9_PRESENT_FILE=" + file}),
              0);
    std::ifstream in(file, std::ios::binary);
    const std::string windowed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    rmdir(folder);
    ASSERT_EQ(windowed.size(), headless.pixels.size() * 4);
    EXPECT_EQ(std::memcmp(windowed.data(), headless.pixels.data(), windowed.size()), 0);
}

} // namespace
} // namespace d3d9::testing
