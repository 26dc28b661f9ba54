// Vertex copies through streams against memcpy of the same bytes, and
// area-weighted normals against a plain scatter-add loop over the same
// arrays, in one run.
#include "korvelx/geometry/vertex_normals.h"
#include "korvelx/geometry/vertex_stream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t stream_vertices = 65536;

const kvl::ChannelList stream_layout{{kvl::CT_FLOAT3, kvl::CK_POSITION},
                                     {kvl::CT_FLOAT3, kvl::CK_NORMAL},
                                     {kvl::CT_COLOR32, kvl::CK_COLOR0},
                                     {kvl::CT_FLOAT2, kvl::CK_UV0},
                                     {kvl::CT_FLOAT4, kvl::CK_BONE_WEIGHTS}};

void BM_StreamCopy_copy_channels(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kvl::vertex_size(stream_layout)) * stream_vertices;
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
    const kvl::vertexstream source(stream_layout, from.data(), stream_vertices);
    const kvl::vertexstream destination(stream_layout, to.data(), stream_vertices);
    for (auto _ : state) {
        kvl::copy_channels(destination, source, {}, false);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_StreamCopy_copy_channels);

void BM_StreamCopy_memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kvl::vertex_size(stream_layout)) * stream_vertices;
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_StreamCopy_memcpy);

// A 256 x 256 height grid (the most 16-bit indices reach) whose triangle
// list is repeated to pass a million triangles.
struct Mesh {
    static constexpr uint32_t side = 256;
    std::vector<float> positions;
    std::vector<uint16_t> indices;

    Mesh() {
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                positions.insert(positions.end(), {float(x), float(y), std::sin(0.1f * x) * std::cos(0.07f * y)});
        std::vector<uint16_t> once;
        for (uint32_t y = 0; y + 1 < side; ++y)
            for (uint32_t x = 0; x + 1 < side; ++x) {
                const auto a = static_cast<uint16_t>(y * side + x), b = static_cast<uint16_t>(a + 1),
                           c = static_cast<uint16_t>(a + side), d = static_cast<uint16_t>(c + 1);
                once.insert(once.end(), {a, b, d, a, d, c});
            }
        while (indices.size() < 3u * 1000000u)
            indices.insert(indices.end(), once.begin(), once.end());
    }
    uint32_t vertices() const { return side * side; }
    int64_t triangles() const { return static_cast<int64_t>(indices.size() / 3); }
};

void BM_Normals_compute_vertex_normals(benchmark::State& state) {
    const Mesh mesh;
    std::vector<float> normals(3 * mesh.vertices());
    kvl::vertexstream::channel_base to, from;
    to.base = reinterpret_cast<unsigned char*>(normals.data());
    to.stride = 12;
    to.count = mesh.vertices();
    to.type = kvl::CT_FLOAT3;
    from = to;
    from.base = reinterpret_cast<unsigned char*>(const_cast<float*>(mesh.positions.data()));
    // No group bytes: every vertex is its own group, as in the plain loop.
    const kvl::TriangleSource triangles{mesh.indices.data(), static_cast<uint32_t>(mesh.indices.size()), nullptr, 0};
    for (auto _ : state) {
        kvl::compute_vertex_normals(to, from, triangles, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * mesh.triangles());
}
BENCHMARK(BM_Normals_compute_vertex_normals)->Unit(benchmark::kMillisecond);

void BM_Normals_plain_scatter_add(benchmark::State& state) {
    const Mesh mesh;
    std::vector<float> normals(3 * mesh.vertices());
    const float* p = mesh.positions.data();
    for (auto _ : state) {
        std::fill(normals.begin(), normals.end(), 0.0f);
        for (size_t i = 0; i < mesh.indices.size(); i += 3) {
            const float* a = p + 3 * mesh.indices[i];
            const float* b = p + 3 * mesh.indices[i + 1];
            const float* c = p + 3 * mesh.indices[i + 2];
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            for (size_t k = 0; k < 3; ++k) {
                float* out = normals.data() + 3 * mesh.indices[i + k];
                out[0] += n[0];
                out[1] += n[1];
                out[2] += n[2];
            }
        }
        for (size_t v = 0; v < normals.size(); v += 3) {
            const float length = std::sqrt(normals[v] * normals[v] + normals[v + 1] * normals[v + 1] +
                                           normals[v + 2] * normals[v + 2]);
            const float scale = length < 0.0001f ? 0.0f : 1.0f / length;
            normals[v] *= scale;
            normals[v + 1] *= scale;
            normals[v + 2] *= scale;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * mesh.triangles());
}
BENCHMARK(BM_Normals_plain_scatter_add)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
