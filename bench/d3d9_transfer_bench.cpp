// Uploads and copies through the Direct3D-shaped layer beside the same GL calls made
// directly on the layer's context: a 2048x2048 A8R8G8B8 and DXT1 texture upload (lock,
// write, unlock against glTexSubImage2D / glCompressedTexSubImage2D), and StretchRect of a
// 1920x1080 target against glBlitFramebuffer. Ratios are printed at the end of the run.
#include "d3d9_bench_context.h"
#include "platform/d3d9/d3d9.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace d3d9;

namespace {

constexpr UINT texture_size = 2048, frame_width = 1920, frame_height = 1080;

struct Scene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* argb = nullptr;
    IDirect3DTexture9* dxt1 = nullptr;
    IDirect3DSurface9* source_target = nullptr;
    IDirect3DSurface9* copy_target = nullptr;
    std::vector<uint8_t> argb_pixels, dxt1_blocks;
    // The direct side's own objects.
    GLuint gl_argb = 0, gl_dxt1 = 0, gl_source = 0, gl_copy = 0, read_framebuffer = 0, draw_framebuffer = 0;

    bool make() {
        if (!bench::create_d3d9_device(d3d, device, frame_width, frame_height))
            return false;
        argb_pixels.resize(size_t(texture_size) * texture_size * 4);
        dxt1_blocks.resize(size_t(texture_size / 4) * (texture_size / 4) * 8);
        for (size_t i = 0; i < argb_pixels.size(); ++i)
            argb_pixels[i] = uint8_t(i * 31);
        for (size_t i = 0; i < dxt1_blocks.size(); ++i)
            dxt1_blocks[i] = uint8_t(i * 17);
        device->CreateTexture(texture_size, texture_size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &argb, nullptr);
        device->CreateTexture(texture_size, texture_size, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt1, nullptr);
        device->CreateRenderTarget(frame_width, frame_height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                   &source_target, nullptr);
        device->CreateRenderTarget(frame_width, frame_height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0,
                                   &copy_target, nullptr);
        if (!argb || !dxt1 || !source_target || !copy_target)
            return false;

        glGenTextures(1, &gl_argb);
        glBindTexture(GL_TEXTURE_2D, gl_argb);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_size, texture_size, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenTextures(1, &gl_dxt1);
        glBindTexture(GL_TEXTURE_2D, gl_dxt1);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, texture_size, texture_size, 0,
                               GLsizei(dxt1_blocks.size()), nullptr);
        for (GLuint* target : {&gl_source, &gl_copy}) {
            glGenTextures(1, target);
            glBindTexture(GL_TEXTURE_2D, *target);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frame_width, frame_height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &read_framebuffer);
        glGenFramebuffers(1, &draw_framebuffer);
        glFinish();
        return glGetError() == GL_NO_ERROR;
    }
};

Scene& scene() { return bench::made_once<Scene>(); }


// One upload an iteration, finished before the next.
template <class Body>
void timed(benchmark::State& state, const char* name, Body body) {
    bench::timed(state, name, 1, [&] {
        body();
        glFinish();
    });
}

// Through the layer: lock the level, write it, unlock (which uploads it).
void upload_through_layer(IDirect3DTexture9* texture, const std::vector<uint8_t>& bytes) {
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        std::memcpy(locked.pBits, bytes.data(), bytes.size());
        texture->UnlockRect(0);
    }
}

void BM_LayerUploadArgb(benchmark::State& state) {
    Scene& s = scene();
    timed(state, "layer_argb", [&] { upload_through_layer(s.argb, s.argb_pixels); });
}

void BM_DirectTexSubImage(benchmark::State& state) {
    Scene& s = scene();
    timed(state, "direct_argb", [&] {
        glBindTexture(GL_TEXTURE_2D, s.gl_argb);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture_size, texture_size, GL_BGRA, GL_UNSIGNED_BYTE,
                        s.argb_pixels.data());
    });
}

void BM_LayerUploadDxt1(benchmark::State& state) {
    Scene& s = scene();
    timed(state, "layer_dxt1", [&] { upload_through_layer(s.dxt1, s.dxt1_blocks); });
}

void BM_DirectCompressedTexSubImage(benchmark::State& state) {
    Scene& s = scene();
    timed(state, "direct_dxt1", [&] {
        glBindTexture(GL_TEXTURE_2D, s.gl_dxt1);
        glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texture_size, texture_size,
                                  GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GLsizei(s.dxt1_blocks.size()),
                                  s.dxt1_blocks.data());
    });
}

void BM_LayerStretchRect(benchmark::State& state) {
    Scene& s = scene();
    timed(state, "layer_stretch",
          [&] { s.device->StretchRect(s.source_target, nullptr, s.copy_target, nullptr, D3DTEXF_POINT); });
}

void BM_DirectBlitFramebuffer(benchmark::State& state) {
    Scene& s = scene();
    timed(state, "direct_stretch", [&] {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, s.read_framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.gl_source, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.draw_framebuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.gl_copy, 0);
        glBlitFramebuffer(0, 0, frame_width, frame_height, 0, 0, frame_width, frame_height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    });
}

BENCHMARK(BM_LayerUploadArgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectTexSubImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerUploadDxt1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectCompressedTexSubImage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerStretchRect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectBlitFramebuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(argc, argv,
                                      {{"layer_argb", "direct_argb", "2048x2048 A8R8G8B8 upload"},
                                       {"layer_dxt1", "direct_dxt1", "2048x2048 DXT1 upload"},
                                       {"layer_stretch", "direct_stretch", "1920x1080 StretchRect"}},
                                      1);
}
