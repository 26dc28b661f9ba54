// What the Direct3D-shaped layer benchmarks share: the device on Mesa's
// software renderer, the scene made once, and the ratios of the layer's rates
// to the direct GL ones printed at the end of the run.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

namespace bench {

// A windowed device with an X8R8G8B8 back buffer of the given size.
inline bool create_d3d9_device(d3d9::IDirect3D9*& d3d, d3d9::IDirect3DDevice9*& device, d3d9::UINT width,
                               d3d9::UINT height) {
    using namespace d3d9;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.Windowed = 1;
    return d3d && !FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                            &parameters, &device));
}

// A position and a colour: the vertex both layer benchmarks draw, its
// declaration and the GLSL that passes the colour through.
struct ColouredVertex {
    float x, y, z;
    d3d9::D3DCOLOR colour;
};

inline const d3d9::D3DVERTEXELEMENT9 coloured_vertex_elements[] = {
    {0, 0, d3d9::D3DDECLTYPE_FLOAT3, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_POSITION, 0},
    {0, 12, d3d9::D3DDECLTYPE_D3DCOLOR, d3d9::D3DDECLMETHOD_DEFAULT, d3d9::D3DDECLUSAGE_COLOR, 0},
    d3d9::D3DDECL_END(),
};

inline const char* const coloured_vertex_code =
    "#version 330 core\nin vec3 in_POSITION0;\nin vec4 in_COLOR0;\nout vec4 colour;\n"
    "void main() { gl_Position = vec4(in_POSITION0, 1.0); colour = in_COLOR0; }\n";
inline const char* const coloured_pixel_code =
    "#version 330 core\nin vec4 colour;\nvoid main() { out_COLOR0 = colour; }\n";

// One triangle in new managed vertex and 16-bit index buffers.
template <class Vertex>
inline void create_triangle_buffers(d3d9::IDirect3DDevice9* device, const Vertex (&triangle)[3],
                                    d3d9::IDirect3DVertexBuffer9*& vertices, d3d9::IDirect3DIndexBuffer9*& indices) {
    using namespace d3d9;
    const uint16_t triangle_indices[3] = {0, 1, 2};
    device->CreateVertexBuffer(sizeof triangle, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vertices, nullptr);
    device->CreateIndexBuffer(sizeof triangle_indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices,
                              nullptr);
    void* data = nullptr;
    vertices->Lock(0, 0, &data, 0);
    std::memcpy(data, triangle, sizeof triangle);
    vertices->Unlock();
    indices->Lock(0, 0, &data, 0);
    std::memcpy(data, triangle_indices, sizeof triangle_indices);
    indices->Unlock();
}

// The scene every benchmark of the run uses, made on first use; without a
// device the run ends.
template <class Scene>
Scene& made_once() {
    static Scene instance;
    static const bool made = instance.make();
    if (!made) {
        std::fprintf(stderr, "no device: the layer needs Mesa's EGL surfaceless platform\n");
        std::exit(1);
    }
    return instance;
}

// Rates measured by each benchmark's last run, for the ratios at the end.
inline std::map<std::string, double> rates;

// Runs body once per iteration; the items it handles per iteration go to the report and
// their rate over the whole loop to rates[name].
template <class Body>
void timed(benchmark::State& state, const char* name, double items_per_iteration, Body body) {
    const auto start = std::chrono::steady_clock::now();
    int64_t iterations = 0;
    for (auto _ : state) {
        body();
        ++iterations;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(int64_t(double(iterations) * items_per_iteration));
    if (seconds > 0)
        rates[name] = double(iterations) * items_per_iteration / seconds;
}

struct Ratio {
    const char* layer;
    const char* direct;
    const char* what;
};

// Runs the benchmarks, then prints each ratio whose two rates were measured,
// the rates with the given number of decimals.
inline int run_and_print_ratios(int argc, char** argv, std::initializer_list<Ratio> ratios, int rate_decimals) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    for (const Ratio& ratio : ratios) {
        if (rates.count(ratio.layer) && rates.count(ratio.direct) && rates[ratio.direct] > 0)
            std::printf("%s: the layer reaches %.2f of the direct GL rate (%.*f vs %.*f per second)\n", ratio.what,
                        rates[ratio.layer] / rates[ratio.direct], rate_decimals, rates[ratio.layer], rate_decimals,
                        rates[ratio.direct]);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
