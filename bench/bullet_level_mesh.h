#pragma once
// The rolling level's triangles as Bullet takes them, in metres, for the
// benchmarks that run raw Bullet beside the engine on the same level, and
// the frames of both sides timed one after the other.
#include "rolling_level_world.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <chrono>

#include <memory>
#include <vector>

namespace bench_level {

struct BulletLevelMesh {
    std::vector<btVector3> points;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;

    explicit BulletLevelMesh(const RollingLevelWorld& level) {
        const int side = level.side, n = side + 1;
        const float cell = RollingLevelWorld::CELL;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                points.emplace_back(x * cell * 0.01f, y * cell * 0.01f, level.height(x * cell, y * cell) * 0.01f);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int a = y * n + x, b = a + 1, c = a + n, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        mesh = std::make_unique<btTriangleIndexVertexArray>(static_cast<int>(indices.size() / 3), indices.data(),
                                                            3 * static_cast<int>(sizeof(int)),
                                                            static_cast<int>(points.size()), &points[0].m_floats[0],
                                                            static_cast<int>(sizeof(btVector3)));
        shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
    }
};

// Each iteration runs `frames` frames of the engine, then as many of raw
// Bullet; the counters give ms a frame of each.
template <class Engine, class Raw>
void time_side_by_side(benchmark::State& state, Engine& engine, Raw& raw, int frames) {
    double engine_seconds = 0.0, raw_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            engine.frame();
        engine_seconds += seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i)
            raw.frame();
        raw_seconds += seconds_since(start);
    }
    const double count = static_cast<double>(frames) * static_cast<double>(state.iterations());
    state.counters["world_ms_per_frame"] = engine_seconds / count * 1e3;
    state.counters["raw_ms_per_frame"] = raw_seconds / count * 1e3;
}

} // namespace bench_level
