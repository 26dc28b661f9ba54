// Decal geometry on a flat mesh of about 100,000 triangles (10 m across, a
// decal of 5 m at its centre, so a quarter of it reaches the decal square):
// the projector with its four cutters beside copying the 72-byte output
// records and beside a plain Sutherland-Hodgman clipper of the same
// triangles in texture space; then the producer's 60-byte vertex fill beside
// copying that many vertices. Figures are triangles (or vertices) per second.
#include "decals/decal_producer.h"
#include "decals/decal_projector.h"
#include "korvelx/config/node.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using kvl::Vector3;

struct Mesh {
    std::vector<decal_producer::Triangle> triangles;

    Mesh() {
        const int side = std::getenv("KVL_BENCH_SMOKE") ? 20 : 224;
        const float step = 10.0f / side;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const Vector3 a{-5 + x * step, -5 + y * step, 0}, b{a.x + step, a.y, 0}, c{a.x, a.y + step, 0},
                    d{a.x + step, a.y + step, 0};
                triangles.push_back({{a, b, d}});
                triangles.push_back({{a, d, c}});
            }
        }
    }
};

const Mesh& mesh() {
    static const Mesh m;
    return m;
}

struct Counter : kvl::Collector<DecalTexturedTriangle> {
    size_t count = 0;
    void collect(DecalTexturedTriangle& t) override {
        ++count;
        benchmark::DoNotOptimize(t);
    }
};

void BM_ProjectorAndCutters(benchmark::State& state) {
    const Mesh& m = mesh();
    Counter out;
    DecalProjector projector;
    kvl::Node shape(kvl::idstring("decal_type"), false);
    shape.set_parameter(kvl::idstring("size"), "5 5 5");
    shape.set_parameter(kvl::idstring("projection"), "linear");
    projector.read(shape);
    projector.set_next(&out);
    for (auto _ : state) {
        projector.setup(nullptr, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 5);
        for (decal_producer::Triangle t : m.triangles)
            projector.collect(t);
    }
    state.counters["kept"] = static_cast<double>(out.count / state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * m.triangles.size()));
}

void BM_CopyOf72ByteRecords(benchmark::State& state) {
    const size_t n = mesh().triangles.size();
    std::vector<DecalTexturedTriangle> from(n), to(n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n * sizeof(DecalTexturedTriangle));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Linear texture coordinates of the same decal, then each triangle clipped
// as a polygon against the four sides and fanned back into triangles.
void BM_SutherlandHodgman(benchmark::State& state) {
    const Mesh& m = mesh();
    size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const decal_producer::Triangle& t : m.triangles) {
            DecalTexturedVertex polygon[9], next[9];
            int count = 3;
            for (int k = 0; k < 3; ++k)
                polygon[k] = {t.p[k], {t.p[k].x / 5.0f + 0.5f, -t.p[k].y / 5.0f + 0.5f, 0.5f}};
            for (int plane = 0; plane < 4 && count > 0; ++plane) {
                const int axis = plane / 2;
                const float sign = plane % 2 ? -1.0f : 1.0f, offset = plane % 2 ? 1.0f : 0.0f;
                int out = 0;
                for (int k = 0; k < count; ++k) {
                    const DecalTexturedVertex& a = polygon[k];
                    const DecalTexturedVertex& b = polygon[(k + 1) % count];
                    const float da = sign * (a.uvw[axis] - offset), db = sign * (b.uvw[axis] - offset);
                    if (da > 0)
                        next[out++] = a;
                    if ((da > 0) != (db > 0)) {
                        const float s = da / (da - db);
                        next[out++] = {a.position * (1 - s) + b.position * s, a.uvw * (1 - s) + b.uvw * s};
                    }
                }
                std::memcpy(polygon, next, sizeof(DecalTexturedVertex) * out);
                count = out;
            }
            for (int k = 2; k < count; ++k) {
                DecalTexturedTriangle fan{{polygon[0], polygon[k - 1], polygon[k]}};
                benchmark::DoNotOptimize(fan);
                ++kept;
            }
        }
    }
    state.counters["kept"] = static_cast<double>(kept);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * m.triangles.size()));
}

void BM_VertexFill(benchmark::State& state) {
    DecalPool pool(1 << 30, 1 << 30);
    DecalProducer producer(pool, kvl::idstring("bench"), 0.0f);
    DecalVariationRecord variation;
    variation.life = 1000.0f;
    const size_t n = mesh().triangles.size();
    for (size_t k = 0; k < n; ++k) {
        if (k % 100 == 0) {
            if (k)
                producer.close();
            producer.open(nullptr, variation, {});
        }
        const decal_producer::Triangle& t = mesh().triangles[k];
        DecalTexturedTriangle textured{{{t.p[0], {0, 0, 0}}, {t.p[1], {1, 0, 0}}, {t.p[2], {1, 1, 0}}}};
        producer.collect(textured);
    }
    producer.close();
    const uint32_t vertices = static_cast<uint32_t>(n * 3);
    std::vector<unsigned char> buffer(vertices * DecalProducer::VERTEX_SIZE);
    for (auto _ : state) {
        producer.write_vertices(buffer.data(), 0, vertices);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * vertices));
}

void BM_CopyOf60ByteVertices(benchmark::State& state) {
    const size_t vertices = mesh().triangles.size() * 3;
    std::vector<unsigned char> from(vertices * 60), to(vertices * 60);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * vertices));
}

} // namespace

BENCHMARK(BM_ProjectorAndCutters);
BENCHMARK(BM_CopyOf72ByteRecords);
BENCHMARK(BM_SutherlandHodgman);
BENCHMARK(BM_VertexFill);
BENCHMARK(BM_CopyOf60ByteVertices);
BENCHMARK_MAIN();
