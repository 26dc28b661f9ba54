// A World frame of rigid bodies: 1,000 dynamic sphere bodies, each driving
// its object, dropped on a static level mesh among 10,000 fixed sphere
// bodies, beside raw Bullet stepping the same scene and copying the 1,000
// poses out. Both run the same frames; one run gives ms a frame side by side.
#include "physics/bodies/body.h"

#include "bullet_level_mesh.h"
#include "bullet_raw_bodies.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const bool bodies_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
const int kDynamic = bodies_bench_smoke ? 100 : 1000;
const int kStatic = bodies_bench_smoke ? 1000 : 10000;
const int kFrames = bodies_bench_smoke ? 5 : 300;
// 2 × 120² = 28,800 triangles over 60 m.
constexpr int kLevelSide = 120;
constexpr float kStep = 1.0f / 60.0f;

// The statics on a 55 cm grid over the level, on its surface, leaving a
// 20 m square in the middle clear; the dynamics in a block of 10 × 10
// columns above the middle, 60 cm apart.
struct BodiesBenchLayout {
    std::vector<kvl::Vector3> statics, dynamics;
    explicit BodiesBenchLayout(const bench_level::RollingLevelWorld& level) {
        const float middle = level.extent() * 0.5f;
        for (float y = 30.0f; y < level.extent() && static_cast<int>(statics.size()) < kStatic; y += 55.0f)
            for (float x = 30.0f; x < level.extent() && static_cast<int>(statics.size()) < kStatic; x += 55.0f)
                if (std::abs(x - middle) > 1000.0f || std::abs(y - middle) > 1000.0f)
                    statics.push_back({x, y, level.height(x, y) + 20.0f});
        for (int i = 0; i < kDynamic; ++i)
            dynamics.push_back({middle - 300.0f + static_cast<float>(i % 10) * 60.0f,
                                middle - 300.0f + static_cast<float>(i / 10 % 10) * 60.0f,
                                200.0f + static_cast<float>(i / 100) * 60.0f});
    }
};

struct BodiesBenchEngine {
    bench_level::RollingLevelWorld level{"bodies_world_bench", kLevelSide};
    BodiesBenchLayout layout{level};
    std::vector<ps3_name_collision::Body*> dynamics;

    BodiesBenchEngine() {
        int slot = 0;
        const auto unit_at = [&](const kvl::Vector3& at) {
            return level.world->unit_manager().spawn_unit(
                nullptr, kvl::idstring(("slot" + std::to_string(slot++ % 64)).c_str()), at, kvl::GQuat(), false, -1);
        };
        for (const kvl::Vector3& at : layout.statics)
            level.sphere_body(unit_at(at), at, 0);
        for (const kvl::Vector3& at : layout.dynamics)
            dynamics.push_back(&level.sphere_body(unit_at(at), at, 3));
    }
    // The World's frame, then each dynamic body writes its actor's pose
    // into its object.
    void frame() {
        level.world->update(kStep);
        for (ps3_name_collision::Body* body : dynamics)
            body->update();
    }
    int awake() const {
        int n = 0;
        for (const ps3_name_collision::Body* body : dynamics)
            n += body->active();
        return n;
    }
    float radius() const {
        return static_cast<const NxSphereShape*>(dynamics.front()->actor()->getShapes()[0])->getRadius();
    }
};

// The same level, statics and dynamics straight in Bullet; a frame is one
// step and the poses copied into matrices as the objects take them.
struct BodiesBenchRaw : bench_bullet::RawBodies {
    bench_level::BulletLevelMesh level_mesh;
    btSphereShape sphere;

    BodiesBenchRaw(const bench_level::RollingLevelWorld& level, const BodiesBenchLayout& layout, float radius)
        : level_mesh(level), sphere(radius) {
        add(level_mesh.shape.get(), 0, {});
        for (const kvl::Vector3& at : layout.statics)
            add(&sphere, 0, at);
        for (const kvl::Vector3& at : layout.dynamics)
            add(&sphere, 1, at);
    }
    ~BodiesBenchRaw() { clear(); }
    void frame() { step(kStep); }
};

void Bodies_WorldFrameBesideRawBullet(benchmark::State& state) {
    BodiesBenchEngine engine;
    BodiesBenchRaw raw(engine.level, engine.layout, engine.radius());
    bench_level::time_side_by_side(state, engine, raw, kFrames);
    state.counters["statics"] = static_cast<double>(engine.layout.statics.size());
    state.counters["world_awake_at_end"] = engine.awake();
    state.counters["raw_awake_at_end"] = raw.awake();
}
BENCHMARK(Bodies_WorldFrameBesideRawBullet)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
