// The Direct3D-shaped layer against the same GL calls made directly through libepoxy on
// the same context: draws per second, and reading a 1920x1080 frame back. Ratios of the
// layer's rate to the direct one are printed at the end of the run.
#include "d3d9_bench_context.h"
#include "platform/d3d9/d3d9.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace d3d9;

namespace {

constexpr UINT frame_width = 1920, frame_height = 1080;
constexpr int draws_per_batch = 1000;

using Vertex = bench::ColouredVertex;

// Everything both sides draw with, made once.
struct Scene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DSurface9* back_buffer = nullptr;
    IDirect3DSurface9* copy = nullptr;
    // The GL names behind them, for the direct side.
    GLuint vertex_buffer = 0, index_buffer = 0;
    GLint position_location = 0, colour_location = 1;

    bool make() {
        if (!bench::create_d3d9_device(d3d, device, frame_width, frame_height))
            return false;
        device->CreateVertexShader(reinterpret_cast<const DWORD*>(bench::coloured_vertex_code), &vs);
        device->CreatePixelShader(reinterpret_cast<const DWORD*>(bench::coloured_pixel_code), &ps);
        device->CreateVertexDeclaration(bench::coloured_vertex_elements, &declaration);
        // One tiny triangle: the bench measures the cost of a draw call, not of pixels.
        const Vertex triangle[3] = {{-1, 1, 0.5f, 0xFFFF0000u}, {-0.999f, 1, 0.5f, 0xFF00FF00u},
                                    {-1, 0.999f, 0.5f, 0xFF0000FFu}};
        bench::create_triangle_buffers(device, triangle, vertices, indices);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetVertexDeclaration(declaration);
        device->SetIndices(indices);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_buffer);
        device->CreateOffscreenPlainSurface(frame_width, frame_height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                            nullptr);
        // The layer's first draw binds the buffers: read their names back from GL.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
        GLint name = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &name);
        index_buffer = GLuint(name);
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &name);
        vertex_buffer = GLuint(name);
        GLint program = 0, pipeline = 0;
        glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
        glGetProgramPipelineiv(GLuint(pipeline), GL_VERTEX_SHADER, &program);
        position_location = glGetAttribLocation(GLuint(program), "in_POSITION0");
        colour_location = glGetAttribLocation(GLuint(program), "in_COLOR0");
        glFinish();
        return vertex_buffer != 0 && index_buffer != 0;
    }
};

Scene& scene() { return bench::made_once<Scene>(); }

using bench::rates;
using bench::timed;

void BM_LayerDraws(benchmark::State& state) {
    Scene& s = scene();
    timed(state, "layer_draws", draws_per_batch, [&] {
        for (int i = 0; i < draws_per_batch; ++i) {
            s.device->SetStreamSource(0, s.vertices, 0, sizeof(Vertex));
            s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
        }
        glFinish();
    });
}

void BM_DirectGlDraws(benchmark::State& state) {
    Scene& s = scene();
    timed(state, "direct_draws", draws_per_batch, [&] {
        for (int i = 0; i < draws_per_batch; ++i) {
            glBindBuffer(GL_ARRAY_BUFFER, s.vertex_buffer);
            glVertexAttribPointer(GLuint(s.position_location), 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            glVertexAttribPointer(GLuint(s.colour_location), GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                  reinterpret_cast<const void*>(12));
            glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 0);
        }
        glFinish();
    });
}

void BM_LayerGetRenderTargetData(benchmark::State& state) {
    Scene& s = scene();
    timed(state, "layer_readback", 1, [&] { s.device->GetRenderTargetData(s.back_buffer, s.copy); });
}

void BM_DirectReadPixelsAndCopy(benchmark::State& state) {
    Scene& s = scene();
    std::vector<uint8_t> pixels(size_t(frame_width) * frame_height * 4), copy(pixels.size());
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    (void)s;
    timed(state, "direct_readback", 1, [&] {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, frame_width, frame_height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        std::memcpy(copy.data(), pixels.data(), pixels.size());
        benchmark::DoNotOptimize(copy.data());
    });
}

BENCHMARK(BM_LayerDraws)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectGlDraws)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LayerGetRenderTargetData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectReadPixelsAndCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(argc, argv,
                                      {{"layer_draws", "direct_draws", "draws"},
                                       {"layer_readback", "direct_readback", "1920x1080 read-back"}},
                                      0);
}
