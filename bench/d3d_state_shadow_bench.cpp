// The device's state shadow against the same state changes made as GL calls directly on
// the layer's context: 1,000 state sets and one draw, the shadow flushing once per draw
// (sending only what changed), GL taking every set as it comes. The ratio of the two
// draw rates is printed at the end of the run.
#include "d3d9_bench_context.h"

#include "pc_d3d9_device/device/d3d_state_shadow.h"
#include "platform/d3d9/d3d9.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstring>

using namespace d3d9;

namespace {

constexpr int sets_per_draw = 1000;

using Vertex = bench::ColouredVertex;

// The states the sets cycle through, each with two values that alternate from draw to
// draw, and the GL call that says the same thing.
struct StateSet {
    D3DRENDERSTATETYPE state;
    DWORD values[2];
};

const StateSet shadow_bench_sets[] = {
    {D3DRS_ZENABLE, {0, 1}},
    {D3DRS_ZFUNC, {D3DCMP_LESS, D3DCMP_GREATEREQUAL}},
    {D3DRS_ZWRITEENABLE, {1, 0}},
    {D3DRS_ALPHABLENDENABLE, {0, 1}},
    {D3DRS_BLENDOP, {D3DBLENDOP_ADD, D3DBLENDOP_MAX}},
    {D3DRS_CULLMODE, {D3DCULL_NONE, D3DCULL_CW}},
    {D3DRS_COLORWRITEENABLE, {15, 7}},
    {D3DRS_STENCILENABLE, {0, 1}},
    {D3DRS_STENCILREF, {0, 1}},
    {D3DRS_SCISSORTESTENABLE, {0, 1}},
};
constexpr int set_kinds = int(std::size(shadow_bench_sets));

void enable(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

void direct_gl_set(D3DRENDERSTATETYPE state, DWORD value) {
    switch (state) {
    case D3DRS_ZENABLE: enable(GL_DEPTH_TEST, value != 0); break;
    case D3DRS_ZFUNC: glDepthFunc(value == D3DCMP_LESS ? GL_LESS : GL_GEQUAL); break;
    case D3DRS_ZWRITEENABLE: glDepthMask(value ? GL_TRUE : GL_FALSE); break;
    case D3DRS_ALPHABLENDENABLE: enable(GL_BLEND, value != 0); break;
    case D3DRS_BLENDOP: glBlendEquation(value == D3DBLENDOP_ADD ? GL_FUNC_ADD : GL_MAX); break;
    case D3DRS_CULLMODE:
        enable(GL_CULL_FACE, value != D3DCULL_NONE);
        glCullFace(GL_BACK);
        break;
    case D3DRS_COLORWRITEENABLE: glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, value & 8 ? GL_TRUE : GL_FALSE); break;
    case D3DRS_STENCILENABLE: enable(GL_STENCIL_TEST, value != 0); break;
    case D3DRS_STENCILREF: glStencilFunc(GL_ALWAYS, GLint(value), 0xFF); break;
    case D3DRS_SCISSORTESTENABLE: enable(GL_SCISSOR_TEST, value != 0); break;
    default: break;
    }
}

struct ShadowBenchScene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    kvl::wd3d::D3DStateShadow shadow;
    GLuint vertex_buffer = 0;
    GLint position_location = 0, colour_location = 1;

    bool make() {
        if (!bench::create_d3d9_device(d3d, device, 64, 64))
            return false;
        device->CreateVertexShader(reinterpret_cast<const DWORD*>(bench::coloured_vertex_code), &vs);
        device->CreatePixelShader(reinterpret_cast<const DWORD*>(bench::coloured_pixel_code), &ps);
        device->CreateVertexDeclaration(bench::coloured_vertex_elements, &declaration);
        const Vertex triangle[3] = {{-1, 1, 0.5f, 0xFFFF0000u}, {-0.9f, 1, 0.5f, 0xFF00FF00u},
                                    {-1, 0.9f, 0.5f, 0xFF0000FFu}};
        bench::create_triangle_buffers(device, triangle, vertices, indices);
        D3DCAPS9 caps{};
        device->GetDeviceCaps(&caps);
        shadow.synchronize(*device, caps);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetVertexDeclaration(declaration);
        device->SetIndices(indices);
        device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
        GLint name = 0;
        glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &name);
        vertex_buffer = GLuint(name);
        GLint program = 0, pipeline = 0;
        glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
        glGetProgramPipelineiv(GLuint(pipeline), GL_VERTEX_SHADER, &program);
        position_location = glGetAttribLocation(GLuint(program), "in_POSITION0");
        colour_location = glGetAttribLocation(GLuint(program), "in_COLOR0");
        glFinish();
        return vertex_buffer != 0;
    }
};

ShadowBenchScene& shadow_bench_scene() { return bench::made_once<ShadowBenchScene>(); }

template <class Body>
void shadow_bench_timed(benchmark::State& state, const char* name, Body body) {
    const auto start = std::chrono::steady_clock::now();
    int64_t draws = 0;
    for (auto _ : state) {
        body(draws);
        ++draws;
    }
    glFinish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(draws);
    if (seconds > 0)
        bench::rates[name] = double(draws) / seconds;
}

// The value of the i-th set of a draw: every state ends the draw at the value that is
// not the one it had after the previous draw.
DWORD shadow_bench_value(const StateSet& set, int64_t draw, int i) { return set.values[(draw + i / set_kinds) & 1]; }

void BM_ShadowSetsFlushAndDraw(benchmark::State& state) {
    ShadowBenchScene& s = shadow_bench_scene();
    shadow_bench_timed(state, "shadow", [&](int64_t draw) {
        for (int i = 0; i < sets_per_draw; ++i) {
            const StateSet& set = shadow_bench_sets[i % set_kinds];
            s.shadow.set_render_state(set.state, shadow_bench_value(set, draw, i));
        }
        s.shadow.flush_render_states(*s.device);
        s.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
    });
}

void BM_DirectGlSetsAndDraw(benchmark::State& state) {
    ShadowBenchScene& s = shadow_bench_scene();
    shadow_bench_timed(state, "direct", [&](int64_t draw) {
        for (int i = 0; i < sets_per_draw; ++i) {
            const StateSet& set = shadow_bench_sets[i % set_kinds];
            direct_gl_set(set.state, shadow_bench_value(set, draw, i));
        }
        glBindBuffer(GL_ARRAY_BUFFER, s.vertex_buffer);
        glVertexAttribPointer(GLuint(s.position_location), 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glVertexAttribPointer(GLuint(s.colour_location), GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                              reinterpret_cast<const void*>(12));
        glDrawElementsBaseVertex(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr, 0);
    });
}

// The shadow first: the direct calls leave GL in states the layer does not know of.
BENCHMARK(BM_ShadowSetsFlushAndDraw)->UseRealTime();
BENCHMARK(BM_DirectGlSetsAndDraw)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::run_and_print_ratios(argc, argv, {{"shadow", "direct", "1,000 state sets and a draw"}}, 0);
}
