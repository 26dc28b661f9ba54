// Pairing 5,000 lit objects with 500 light boxes: the culling pruners beside
// the double loop and Bullet's dynamic-tree broadphase, in one run. Every
// figure is pairs per second; the "pairs" counter shows that each finds the
// same work (Bullet also pairs boxes that only touch, which random boxes
// almost never do).
#include "culling/culling_box_pruner.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <random>
#include <vector>

namespace {

using culling_manager::LightBox;
using culling_manager::Pair;
using kvl::SphereBoundsEntry;

constexpr size_t OBJECTS = 5000;
constexpr size_t LIGHTS = 500;

PruningBox cube(std::mt19937& random, float world, float half_low, float half_high) {
    std::uniform_real_distribution<float> place(-world, world), size(half_low, half_high);
    const float x = place(random), y = place(random), z = place(random) * 0.1f, h = size(random);
    return {{x + h, y + h, z + h}, {x - h, y - h, z - h}};
}

// A level of 2 km by 2 km by 200 m: objects of 1 to 5 m, lights reaching
// 10 to 40 m.
struct Scene {
    std::vector<SphereBoundsEntry> objects;
    std::vector<LightBox> lights;

    Scene() {
        std::mt19937 random(191);
        objects.reserve(OBJECTS);
        for (size_t i = 0; i < OBJECTS; ++i)
            objects.emplace_back(cube(random, 1000.0f, 1.0f, 5.0f), nullptr);
        for (size_t i = 0; i < LIGHTS; ++i)
            lights.push_back({nullptr, cube(random, 1000.0f, 10.0f, 40.0f)});
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

void report(benchmark::State& state, size_t pairs) {
    state.counters["pairs"] = static_cast<double>(pairs);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pairs));
}

void BM_CompletePruner(benchmark::State& state) {
    const Scene& s = scene();
    culling_manager::BoxPruner pruner;
    std::vector<Pair> pairs;
    for (auto _ : state) {
        pairs.clear();
        pruner.run(s.objects, s.lights, pairs);
        benchmark::DoNotOptimize(pairs.data());
    }
    report(state, pairs.size());
}
BENCHMARK(BM_CompletePruner);

// The static lights sorted once; each run sorts the objects only.
void BM_IncrementalPruner(benchmark::State& state) {
    const Scene& s = scene();
    culling_manager::IncrementalBoxPruner pruner;
    pruner.set_lights(s.lights);
    std::vector<Pair> pairs;
    for (auto _ : state) {
        pairs.clear();
        pruner.set_objects(s.objects);
        pruner.run(pairs);
        benchmark::DoNotOptimize(pairs.data());
    }
    report(state, pairs.size());
}
BENCHMARK(BM_IncrementalPruner);

void BM_BruteForce(benchmark::State& state) {
    const Scene& s = scene();
    std::vector<Pair> pairs;
    for (auto _ : state) {
        pairs.clear();
        for (uint32_t i = 0; i < s.objects.size(); ++i) {
            const PruningBox& o = s.objects[i].box;
            for (uint32_t j = 0; j < s.lights.size(); ++j) {
                const PruningBox& l = s.lights[j].box;
                if (o.min[0] <= l.max[0] && l.min[0] <= o.max[0] && o.min[1] < l.max[1] && l.min[1] < o.max[1] &&
                    o.min[2] < l.max[2] && l.min[2] < o.max[2])
                    pairs.push_back({i, j});
            }
        }
        benchmark::DoNotOptimize(pairs.data());
    }
    report(state, pairs.size());
}
BENCHMARK(BM_BruteForce);

btVector3 low(const PruningBox& b) { return {b.min[0], b.min[1], b.min[2]}; }
btVector3 high(const PruningBox& b) { return {b.max[0], b.max[1], b.max[2]}; }

// Objects and lights in two filter groups that collide only with each other.
constexpr int OBJECT_GROUP = 1, LIGHT_GROUP = 2;

void add_proxies(btDbvtBroadphase& broadphase, const Scene& s, std::vector<btBroadphaseProxy*>& objects) {
    objects.clear();
    for (size_t i = 0; i < s.objects.size(); ++i)
        objects.push_back(broadphase.createProxy(low(s.objects[i].box), high(s.objects[i].box), 0, nullptr,
                                                 OBJECT_GROUP, LIGHT_GROUP, nullptr));
    for (size_t j = 0; j < s.lights.size(); ++j)
        broadphase.createProxy(low(s.lights[j].box), high(s.lights[j].box), 0, nullptr, LIGHT_GROUP, OBJECT_GROUP,
                               nullptr);
}

// Built from nothing each run, as the complete pruner sorts from nothing.
void BM_BulletDbvtBroadphase_Build(benchmark::State& state) {
    const Scene& s = scene();
    size_t pairs = 0;
    std::vector<btBroadphaseProxy*> objects;
    for (auto _ : state) {
        btDbvtBroadphase broadphase;
        add_proxies(broadphase, s, objects);
        broadphase.calculateOverlappingPairs(nullptr);
        pairs = static_cast<size_t>(broadphase.getOverlappingPairCache()->getNumOverlappingPairs());
        benchmark::DoNotOptimize(pairs);
    }
    report(state, pairs);
}
BENCHMARK(BM_BulletDbvtBroadphase_Build);

// Kept between runs, as the incremental pruner keeps its lights: every
// object is moved back and forth by a centimetre and the pairs brought up
// to date.
void BM_BulletDbvtBroadphase_Update(benchmark::State& state) {
    const Scene& s = scene();
    btDbvtBroadphase broadphase;
    std::vector<btBroadphaseProxy*> objects;
    add_proxies(broadphase, s, objects);
    broadphase.calculateOverlappingPairs(nullptr);
    float offset = 0.01f;
    size_t pairs = 0;
    for (auto _ : state) {
        const btVector3 shift(offset, 0, 0);
        for (size_t i = 0; i < objects.size(); ++i)
            broadphase.setAabb(objects[i], low(s.objects[i].box) + shift, high(s.objects[i].box) + shift, nullptr);
        broadphase.calculateOverlappingPairs(nullptr);
        pairs = static_cast<size_t>(broadphase.getOverlappingPairCache()->getNumOverlappingPairs());
        benchmark::DoNotOptimize(pairs);
        offset = -offset;
    }
    report(state, pairs);
}
BENCHMARK(BM_BulletDbvtBroadphase_Update);

} // namespace

BENCHMARK_MAIN();
