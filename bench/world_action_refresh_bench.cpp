// A world action's refresh: its sphere shape finding the bodies of 5,000
// units of one dynamic sphere body each, spread over 50 m, through the
// engine's body finder, beside raw Bullet's broadphase box query over the
// same spheres with the same distance test. One run gives the time of one
// refresh on each side.
#include "physics/physiceffects/effect_definitions.h"
#include "physics/physiceffects/effect_instances.h"
#include "physics/physiceffects/effect_manager.h"

#include "bullet_raw_bodies.h"
#include "rolling_level_world.h"

#include "korvelx/utility/xml/xml_node.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

const int kRefreshBodies = std::getenv("KVL_BENCH_SMOKE") ? 200 : 5000;
constexpr float kReach = 4000.0f; // cm, around the middle: nearly every body

struct RawSphereQuery : btBroadphaseAabbCallback {
    btVector3 centre;
    btScalar reach = 0;
    std::vector<btCollisionObject*> found;
    bool process(const btBroadphaseProxy* proxy) override {
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if ((object->getWorldTransform().getOrigin() - centre).length() <= reach)
            found.push_back(object);
        return true;
    }
};

void WorldActionRefresh_BesideRawBullet(benchmark::State& state) {
    bench_level::RollingLevelWorld level("world_action_refresh_bench", 100);
    level.spawn_units(kRefreshBodies);
    level.world->update(1.0f / 60.0f);
    auto& manager = static_cast<PhysicsEffects::EffectManager&>(*level.world->physic_effect_manager());
    PhysicsEffects::SphereShape shape;
    kvl::XMLNode node;
    node.set_parameter(kvl::idstring("name"), "reach");
    node.set_parameter(kvl::idstring("radius"), std::to_string(kReach));
    shape.parse(node, manager);
    PhysicsEffects::EffectTarget source;
    const float middle = level.extent() * 0.5f;
    source.position = kvl::Vector3(middle, middle, 200.0f);
    source.has_position = true;

    bench_bullet::RawBodies raw;
    btSphereShape sphere(0.2f);
    for (Unit* unit : level.units)
        raw.add(&sphere, 1, unit->position());
    RawSphereQuery query;
    query.centre = btVector3(middle * 0.01f, middle * 0.01f, 2.0f);
    query.reach = kReach * 0.01f + 0.2f;

    std::vector<ps3_name_collision::Body*> found;
    double engine_seconds = 0, raw_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        found.clear();
        shape.find_bodies(manager, source, found);
        engine_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        query.found.clear();
        const btVector3 half(query.reach, query.reach, query.reach);
        raw.broadphase.aabbTest(query.centre - half, query.centre + half, query);
        raw_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(found.data());
        benchmark::DoNotOptimize(query.found.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engine_seconds / n * 1e3;
    state.counters["raw_ms"] = raw_seconds / n * 1e3;
    state.counters["engine_found"] = static_cast<double>(found.size());
    state.counters["raw_found"] = static_cast<double>(query.found.size());
}
BENCHMARK(WorldActionRefresh_BesideRawBullet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
