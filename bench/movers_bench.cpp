// Capsule movers walking a rolling level: 100 and 500 of them, of normal
// and high quality, each frame a step along its own heading, the World's
// frame moving them; beside raw Bullet making the sweeps and the contact
// test such a walk needs (a sweep along the step, one down to the ground,
// and for high quality a second sweep down and an overlap test) with a
// capsule of the same size against the same level. One run gives ms a frame
// side by side.
#include "physics/movers/mover.h"

#include "bullet_level_mesh.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const bool movers_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
const int kFrames = movers_bench_smoke ? 5 : 300;
constexpr int kLevelSide = 120; // 60 m of 2 x 120² triangles
constexpr float kStep = 1.0f / 60.0f;
constexpr float kSpeed = 150.0f; // cm/s
// The walkers' capsule: radius 50, total height 180 (cylinder 80).
constexpr float kRadius = 50.0f, kCylinder = 80.0f;

// Walkers on a grid over the middle of the level, each heading its own way.
struct Walk {
    std::vector<kvl::Vector3> starts, steps;
    Walk(const bench_level::RollingLevelWorld& level, int count) {
        const int across = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
        const float from = level.extent() * 0.25f, spacing = level.extent() * 0.5f / static_cast<float>(across);
        for (int i = 0; i < count; ++i) {
            const float x = from + spacing * static_cast<float>(i % across);
            const float y = from + spacing * static_cast<float>(i / across);
            starts.push_back({x, y, level.height(x, y) + 5.0f});
            const float heading = 6.2831853f * static_cast<float>(i) / static_cast<float>(count);
            steps.push_back(kvl::Vector3(std::cos(heading), std::sin(heading), 0.0f) * (kSpeed * kStep));
        }
    }
};

struct MoversEngine {
    bench_level::RollingLevelWorld level{"movers_bench", kLevelSide};
    std::vector<Unit*> walkers;
    Walk walk;

    MoversEngine(int count, bool high_quality) : walk(level, count) {
        // The walker type, and the level met by movers: mover queries ask for
        // 2 in the first word, which meets 2 in a shape's third.
        std::ofstream(level.folder / "units" / "walker.xml")
            << "<unit slot=\"5\"><mover name=\"feet\" size=\"100 100 180\" high_quality=\""
            << (high_quality ? "true" : "false") << "\"/></unit>";
        kvl::DiskFileSystem files(level.folder.string());
        level.database.load(files, "units/");
        NxShape* shape = level.level->getShapes()[0];
        NxGroupsMask mask = shape->getGroupsMask();
        mask.bits2 |= 2u;
        shape->setGroupsMask(mask);
        for (const kvl::Vector3& at : walk.starts)
            walkers.push_back(level.world->unit_manager().spawn_unit(nullptr, kvl::idstring("walker"), at,
                                                                     kvl::GQuat(), false, -1));
    }
    void frame() {
        for (size_t i = 0; i < walkers.size(); ++i)
            walkers[i]->set_position(walkers[i]->position() + walk.steps[i]);
        level.world->update(kStep);
    }
    int standing() const {
        int n = 0;
        for (const Unit* unit : walkers)
            n += unit->active_mover() && unit->active_mover()->standing();
        return n;
    }
};

// The same level in a Bullet collision world, and a capsule walked by hand.
struct MoversRaw {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    bench_level::BulletLevelMesh level_mesh;
    btCollisionObject level_object;
    btCapsuleShapeZ capsule{kRadius * 0.01f, kCylinder * 0.01f};
    btCollisionObject probe;
    std::vector<btVector3> centres;
    std::vector<btVector3> steps;
    bool high_quality;
    int contacts = 0;

    struct Touches : btCollisionWorld::ContactResultCallback {
        int count = 0;
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            ++count;
            return 0;
        }
    };

    MoversRaw(const bench_level::RollingLevelWorld& level, const Walk& walk, bool high_quality)
        : level_mesh(level), high_quality(high_quality) {
        level_object.setCollisionShape(level_mesh.shape.get());
        world.addCollisionObject(&level_object);
        probe.setCollisionShape(&capsule);
        const float lift = (kRadius + kCylinder * 0.5f) * 0.01f;
        for (size_t i = 0; i < walk.starts.size(); ++i) {
            centres.emplace_back(walk.starts[i].x * 0.01f, walk.starts[i].y * 0.01f, walk.starts[i].z * 0.01f + lift);
            steps.emplace_back(walk.steps[i].x * 0.01f, walk.steps[i].y * 0.01f, 0.0f);
        }
    }
    ~MoversRaw() { world.removeCollisionObject(&level_object); }

    // The fraction of the way from a to b the capsule gets.
    btScalar sweep(const btVector3& a, const btVector3& b) {
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(a);
        to.setOrigin(b);
        btCollisionWorld::ClosestConvexResultCallback hit(a, b);
        world.convexSweepTest(&capsule, from, to, hit);
        return hit.m_closestHitFraction;
    }
    void frame() {
        const btVector3 down(0.0f, 0.0f, -0.5f);
        for (size_t i = 0; i < centres.size(); ++i) {
            btVector3& c = centres[i];
            const btVector3 ahead = c + steps[i] + btVector3(0.0f, 0.0f, 0.3f);
            c = c.lerp(ahead, sweep(c, ahead));
            c = c.lerp(c + down, sweep(c, c + down));
            if (high_quality) {
                c = c.lerp(c + down, sweep(c, c + down));
                btTransform at;
                at.setIdentity();
                at.setOrigin(c);
                probe.setWorldTransform(at);
                Touches touches;
                world.contactTest(&probe, touches);
                contacts += touches.count;
            }
        }
        benchmark::DoNotOptimize(centres.data());
    }
};

void Movers_WorldFrameBesideRawBullet(benchmark::State& state) {
    const int count = movers_bench_smoke ? 10 : static_cast<int>(state.range(0));
    const bool high_quality = state.range(1) != 0;
    MoversEngine engine(count, high_quality);
    MoversRaw raw(engine.level, engine.walk, high_quality);
    bench_level::time_side_by_side(state, engine, raw, kFrames);
    state.counters["standing_at_end"] = engine.standing();
}
BENCHMARK(Movers_WorldFrameBesideRawBullet)
    ->ArgsProduct({{100, 500}, {0, 1}})
    ->ArgNames({"movers", "high_quality"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
