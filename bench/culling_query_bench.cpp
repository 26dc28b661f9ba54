// Visibility queries over 10,000 and 100,000 entries of one model each, in
// groups of ten as units file them: the flat default set, then the same
// groups sorted into the culling octree, with 0, 10 and 100 occluders.
// Beside them Bullet's dynamic tree culls the same boxes with the same six
// planes (btDbvt::collideKDOP; it has no occluders), and a plain loop tests
// every box against the six planes. Every figure is entries per second;
// "seen" shows what each found.
#include "culling/culling_group.h"
#include "culling/culling_manager.h"
#include "culling/culling_octree.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/model.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr size_t GROUP_SIZE = 10;

// KVL_BENCH_SMOKE: a thousand entries, so that the smoke run stays short.
size_t entries_for(int64_t asked) { return std::getenv("KVL_BENCH_SMOKE") ? 1000 : static_cast<size_t>(asked); }

// A level 400 m across and 40 m high; objects of 0.5 to 3 m; boxes open at
// the top stand for the occluders.
struct Scene {
    CullingManager manager;
    std::vector<std::unique_ptr<kvl::Model>> models;
    std::vector<std::unique_ptr<culling_manager::Group>> groups;
    std::unique_ptr<CullingOctree> octree;
    std::vector<kvl::OcclusionVolume> occluders;
    kvl::Camera camera;

    Scene(size_t entries, size_t occluder_count, bool use_octree) {
        std::mt19937 random(104);
        std::uniform_real_distribution<float> place(-20000.0f, 20000.0f), size(50.0f, 300.0f);
        for (size_t i = 0; i < entries; ++i) {
            if (i % GROUP_SIZE == 0)
                groups.emplace_back(manager.create_group(nullptr, 1, true, nullptr, nullptr));
            auto model = std::make_unique<kvl::Model>();
            const float h = size(random);
            kvl::BoundingVolume bv;
            bv.min = {-h, -h, -h};
            bv.max = {h, h, h};
            bv.radius = h * 1.7321f;
            bv.flags = 6;
            model->set_bounding_volume(bv);
            model->set_world_transform(kvl::Matrix4::from_rotation_position(
                kvl::GQuat(), {place(random), place(random), place(random) * 0.1f}));
            model->update_world_transform();
            groups.back()->add_object(model.get());
            models.push_back(std::move(model));
        }
        for (size_t i = 0; i < occluder_count; ++i) {
            const float x = place(random), y = place(random), half = size(random) * 4.0f;
            kvl::OcclusionVolume v;
            v.planes[0] = {{-1, 0, 0}, -(x - half)};
            v.planes[1] = {{1, 0, 0}, x + half};
            v.planes[2] = {{0, -1, 0}, -(y - half)};
            v.planes[3] = {{0, 1, 0}, y + half};
            v.planes[4] = {{0, 0, -1}, 2000.0f};
            occluders.push_back(v);
        }
        if (use_octree) {
            octree = std::make_unique<CullingOctree>(manager);
            for (const auto& group : groups)
                octree->add_group(group.get());
            octree->build_tree();
        }
        camera.set_far_range(30000.0f);
        camera.set_fov(70.0f);
        camera.apply_controllers();
    }
    ~Scene() {
        octree.reset();
        groups.clear();
    }
};

void query(benchmark::State& state, bool use_octree) {
    const size_t entries = entries_for(state.range(0));
    Scene scene(entries, static_cast<size_t>(state.range(1)), use_octree);
    std::vector<kvl::Renderable*> result;
    for (auto _ : state) {
        result.clear();
        scene.manager.query(result, scene.camera, CullingManager::SCENE_QUERY, false, scene.occluders);
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["seen"] = static_cast<double>(result.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
}

void BM_QueryFlat(benchmark::State& state) { query(state, false); }
void BM_QueryOctree(benchmark::State& state) { query(state, true); }
BENCHMARK(BM_QueryFlat)->ArgsProduct({{10000, 100000}, {0, 10, 100}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryOctree)->ArgsProduct({{10000, 100000}, {0, 10, 100}})->Unit(benchmark::kMicrosecond);

struct Counter : btDbvt::ICollide {
    size_t seen = 0;
    void Process(const btDbvtNode*) override { ++seen; }
};

void BM_BulletDbvtCollideKDOP(benchmark::State& state) {
    const size_t entries = entries_for(state.range(0));
    Scene scene(entries, 0, false);
    btDbvt tree;
    for (const auto& model : scene.models) {
        const kvl::Vector3 c = model->world_transform().translation();
        const kvl::BoundingVolume& bv = model->bounding_volume();
        tree.insert(btDbvtVolume::FromMM(btVector3(c.x + bv.min.x, c.y + bv.min.y, c.z + bv.min.z),
                                         btVector3(c.x + bv.max.x, c.y + bv.max.y, c.z + bv.max.z)),
                    nullptr);
    }
    // Inside where n . x + o >= 0, as the frustum's inward planes say.
    btVector3 normals[6];
    btScalar offsets[6];
    for (size_t i = 0; i < 6; ++i) {
        const kvl::FrustumPlane& plane = scene.camera.frustum()[i];
        normals[i] = btVector3(plane.normal.x, plane.normal.y, plane.normal.z);
        offsets[i] = -kvl::dot(plane.normal, plane.point);
    }
    Counter counter;
    for (auto _ : state) {
        counter.seen = 0;
        btDbvt::collideKDOP(tree.m_root, normals, offsets, 6, counter);
        benchmark::DoNotOptimize(counter.seen);
    }
    state.counters["seen"] = static_cast<double>(counter.seen);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
    tree.clear();
}
BENCHMARK(BM_BulletDbvtCollideKDOP)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Every box against the six planes, its corner farthest along each plane's
// normal first: the least a frustum test over a flat list can do.
void BM_BruteForceFrustumLoop(benchmark::State& state) {
    const size_t entries = entries_for(state.range(0));
    Scene scene(entries, 0, false);
    struct Box {
        kvl::Vector3 min, max;
    };
    std::vector<Box> boxes;
    for (const auto& model : scene.models) {
        const kvl::Vector3 c = model->world_transform().translation();
        const kvl::BoundingVolume& bv = model->bounding_volume();
        boxes.push_back({{c.x + bv.min.x, c.y + bv.min.y, c.z + bv.min.z}, {c.x + bv.max.x, c.y + bv.max.y, c.z + bv.max.z}});
    }
    kvl::Vector3 normals[6];
    float offsets[6];
    for (size_t i = 0; i < 6; ++i) {
        const kvl::FrustumPlane& plane = scene.camera.frustum()[i];
        normals[i] = plane.normal;
        offsets[i] = -kvl::dot(plane.normal, plane.point);
    }
    size_t seen = 0;
    for (auto _ : state) {
        seen = 0;
        for (const Box& box : boxes) {
            bool inside = true;
            for (size_t i = 0; i < 6 && inside; ++i) {
                const kvl::Vector3& n = normals[i];
                const float x = n.x >= 0 ? box.max.x : box.min.x, y = n.y >= 0 ? box.max.y : box.min.y,
                            z = n.z >= 0 ? box.max.z : box.min.z;
                inside = n.x * x + n.y * y + n.z * z + offsets[i] >= 0;
            }
            seen += inside;
        }
        benchmark::DoNotOptimize(seen);
    }
    state.counters["seen"] = static_cast<double>(seen);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries));
}
BENCHMARK(BM_BruteForceFrustumLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
