// A camera frame on a 100,000-triangle level: "pop_and_zoom" (two all-hits
// sphere casts) and "smooth_pop" (twelve sphere casts) beside the same casts
// made straight through Bullet: each sphere cast of the engine is an axis ray
// (rayTest) and a sphere sweep (convexSweepTest). One run gives the figures
// side by side.
#include "camera/camera_physics.h"
#include "camera/pop_controllers.h"
#include "physics/bodies/body.h"
#include "physics/bodies/body_builder.h"
#include "physics/physics.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"
#include "world/unit.h"
#include "world/unit_database.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_bullet.h"
#include "platform/physics/nx_cooking.h"

#include "korvelx/scene/model.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/maths/polar.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const bool camera_pop_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
// 2 × side² triangles: 224² × 2 = 100,352.
const int kLevelSide = camera_pop_bench_smoke ? 40 : 224;
const int kFrames = camera_pop_bench_smoke ? 20 : 2000;
constexpr float kCell = 50.0f; // cm

double camera_pop_bench_seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

uint32_t camera_pop_bench_state = 1;
float camera_pop_bench_draw() {
    camera_pop_bench_state = camera_pop_bench_state * 1664525u + 1013904223u;
    return static_cast<float>(camera_pop_bench_state) * 2.3283064e-10f;
}

// A world with one unit type per slot, its physics scene, a rolling level
// mesh owned by one body, and units with a small sphere body each.
class CameraPopBenchWorld {
public:
    CameraPopBenchWorld() {
        folder = std::filesystem::temp_directory_path() /
                 ("kvl_camera_pop_bench_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(folder / "units");
        for (int slot = 0; slot < 64; ++slot)
            std::ofstream(folder / "units" / ("slot" + std::to_string(slot) + ".xml"))
                << "<unit slot=\"" << slot << "\"/>";
        kvl::DiskFileSystem files(folder.string());
        database.load(files, "units/");
        settings = std::make_unique<PhysicsSettings>();
        physics = std::make_unique<Physics>();
        world = std::make_unique<World>("world\\", &database);
        make_level();
    }
    ~CameraPopBenchWorld() {
        world.reset();
        builders.clear();
        objects.clear();
        physics.reset();
        settings.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    float extent() const { return kLevelSide * kCell; }
    float height(float x, float y) const { return 40.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f); }

    // A body of one sphere of 20 cm on an empty model at the position.
    ps3_name_collision::Body& sphere_body(Unit* unit, const kvl::Vector3& at) {
        objects.push_back(std::make_unique<kvl::Model>());
        kvl::BoundingVolume bounds;
        bounds.min = {-20, -20, -20};
        bounds.max = {20, 20, 20};
        bounds.radius = 20.0f;
        bounds.flags = kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID;
        objects.back()->set_bounding_volume(bounds);
        objects.back()->set_local_position(at);
        objects.back()->update_world_transform();
        auto builder = std::make_unique<BodyBuilder>();
        builder->set_frame(objects.back()->world_transform());
        ShapeTemplate shape;
        shape.type = ShapeType::SPHERE;
        shape.mass = 1.0f;
        builder->add_shape(*objects.back(), shape, no_cooked_file);
        BodyTemplate t;
        t.motion_type = 0;
        // Seen by the cameras' casts.
        t.ray_types = 3u | target_camera::camera_ray_types();
        auto body = std::make_unique<ps3_name_collision::Body>(world->physics_scene(), builder.get(), t,
                                                               objects.back().get(), false);
        builders.push_back(std::move(builder));
        ps3_name_collision::Body& made = *body;
        unit->add_body(std::move(body));
        made.set_enabled_bits(ps3_name_collision::Body::ENABLE_SCRIPT, true, true);
        return made;
    }

    std::filesystem::path folder;
    UnitDatabase database;
    std::unique_ptr<PhysicsSettings> settings;
    std::unique_ptr<Physics> physics;
    std::unique_ptr<World> world;
    kvl::Archive no_cooked_file;
    std::vector<std::unique_ptr<kvl::Model>> objects;
    std::vector<std::unique_ptr<BodyBuilder>> builders;
    NxActor* level = nullptr;

private:
    // The level: a height field of quads as one cooked mesh; its actor
    // reports the level unit's body.
    void make_level() {
        std::vector<NxVec3> points;
        std::vector<NxU32> indices;
        const int n = kLevelSide + 1;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                points.push_back(NxVec3(x * kCell * 0.01f, y * kCell * 0.01f, height(x * kCell, y * kCell) * 0.01f));
        for (int y = 0; y < kLevelSide; ++y)
            for (int x = 0; x < kLevelSide; ++x) {
                const NxU32 a = static_cast<NxU32>(y * n + x), b = a + 1, c = a + static_cast<NxU32>(n), d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        NxTriangleMeshDesc mesh;
        mesh.numVertices = static_cast<NxU32>(points.size());
        mesh.numTriangles = static_cast<NxU32>(indices.size() / 3);
        mesh.pointStrideBytes = sizeof(NxVec3);
        mesh.triangleStrideBytes = 3 * sizeof(NxU32);
        mesh.points = points.data();
        mesh.triangles = indices.data();
        NxInitCooking();
        MemoryWriteBuffer cooked;
        NxCookTriangleMesh(mesh, cooked);
        NxCloseCooking();
        MemoryReadBuffer stream(cooked.data(), cooked.size());
        Unit* owner = world->unit_manager().spawn_unit(nullptr, kvl::idstring("slot1"), kvl::Vector3(), kvl::GQuat(),
                                                       false, -1);
        ps3_name_collision::Body& body = sphere_body(owner, kvl::Vector3(-1000, -1000, -1000));
        NxTriangleMeshShapeDesc shape;
        shape.meshData = physics->sdk()->createTriangleMesh(stream);
        // Filtered as the body's own shapes are.
        shape.groupsMask = body.actor()->getShapes()[0]->getGroupsMask();
        NxActorDesc desc;
        desc.shapes.push_back(&shape);
        level = world->physics_scene()->scene()->createActor(desc);
        level->userData = &body;
    }
};

// A target above the level and a camera 400 to 800 away, low over it.
struct CameraPopFrame {
    kvl::Vector3 target, camera;
};

std::vector<CameraPopFrame> camera_pop_bench_frames(const CameraPopBenchWorld& game) {
    std::vector<CameraPopFrame> frames;
    for (int i = 0; i < kFrames; ++i) {
        const float margin = 1000.0f;
        const kvl::Vector3 target(margin + camera_pop_bench_draw() * (game.extent() - 2 * margin),
                                  margin + camera_pop_bench_draw() * (game.extent() - 2 * margin), 120.0f);
        const float heading = camera_pop_bench_draw() * 6.2831853f;
        const float range = 400.0f + camera_pop_bench_draw() * 400.0f;
        const kvl::Vector3 camera = target + kvl::Vector3(range * std::cos(heading), range * std::sin(heading),
                                                          -200.0f + camera_pop_bench_draw() * 300.0f);
        frames.push_back({target, camera});
    }
    return frames;
}

btVector3 camera_pop_bench_bt(const kvl::Vector3& v) { return btVector3(v.x * 0.01f, v.y * 0.01f, v.z * 0.01f); }

// Every hit of a sweep, as the all-hits casts want them.
struct CameraPopAllConvex : btCollisionWorld::ConvexResultCallback {
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult&, bool) override {
        ++hits;
        return m_closestHitFraction;
    }
    int hits = 0;
};

// One engine sphere cast made straight through Bullet: the axis ray and the
// sweep.
void camera_pop_raw_cast(btCollisionWorld& raw, const btSphereShape& sphere, const kvl::Vector3& from,
                         const kvl::Vector3& to, bool all) {
    const btVector3 a = camera_pop_bench_bt(from), b = camera_pop_bench_bt(to);
    const btTransform start(btQuaternion::getIdentity(), a), end(btQuaternion::getIdentity(), b);
    if (all) {
        btCollisionWorld::AllHitsRayResultCallback ray(a, b);
        raw.rayTest(a, b, ray);
        CameraPopAllConvex sweep;
        raw.convexSweepTest(&sphere, start, end, sweep);
        benchmark::DoNotOptimize(ray.m_hitFractions.size() + static_cast<size_t>(sweep.hits));
    } else {
        btCollisionWorld::ClosestRayResultCallback ray(a, b);
        raw.rayTest(a, b, ray);
        btCollisionWorld::ClosestConvexResultCallback sweep(a, b);
        raw.convexSweepTest(&sphere, start, end, sweep);
        benchmark::DoNotOptimize(ray.hasHit() || sweep.hasHit());
    }
}

struct CameraPopUse {
    kvl::Matrix4 frame = kvl::Matrix4::identity();
    std::vector<kvl::Matrix4> refs;
    CameraVectors previous;
    kvl::Vector3 initial;

    kvl::Vector3 apply(target_camera::Controller& controller, const CameraPopFrame& at) {
        frame.set_row(3, at.target);
        initial = at.camera;
        controller.prepare(frame, frame, refs, previous, initial);
        return controller.apply(at.camera, 1.0f / 30.0f);
    }
};

void CameraPop_PopAndZoomBesideRawCasts(benchmark::State& state) {
    CameraPopBenchWorld game;
    const std::vector<CameraPopFrame> frames = camera_pop_bench_frames(game);
    btCollisionWorld& raw = game.world->physics_scene()->scene()->impl().queryWorld;
    const btSphereShape sphere(0.15f);
    target_camera::PopAndZoomController controller;
    CameraPopUse use;
    double engine_seconds = 0.0, raw_seconds = 0.0;
    int popped = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const CameraPopFrame& frame : frames)
            popped += use.apply(controller, frame) != frame.camera;
        engine_seconds += camera_pop_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        for (const CameraPopFrame& frame : frames) {
            const kvl::Vector3 d = kvl::normalized_or_zero(frame.camera - frame.target);
            const float reach = (frame.camera - frame.target).length() + 5.0f;
            camera_pop_raw_cast(raw, sphere, frame.target, frame.target + d * reach, true);
            camera_pop_raw_cast(raw, sphere, frame.camera, frame.camera - d * reach, true);
        }
        raw_seconds += camera_pop_bench_seconds(start);
    }
    const double n = static_cast<double>(frames.size()) * static_cast<double>(state.iterations());
    state.counters["pop_and_zoom_us_per_frame"] = engine_seconds / n * 1e6;
    state.counters["raw_us_per_frame"] = raw_seconds / n * 1e6;
    state.counters["popped_frames"] = popped;
}
BENCHMARK(CameraPop_PopAndZoomBesideRawCasts)->Unit(benchmark::kMillisecond)->Iterations(1);

void CameraPop_SmoothPopBesideRawCasts(benchmark::State& state) {
    CameraPopBenchWorld game;
    const std::vector<CameraPopFrame> frames = camera_pop_bench_frames(game);
    btCollisionWorld& raw = game.world->physics_scene()->scene()->impl().queryWorld;
    const btSphereShape sphere(0.15f);
    target_camera::SmoothPopController controller;
    CameraPopUse use;
    double engine_seconds = 0.0, raw_seconds = 0.0;
    int popped = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const CameraPopFrame& frame : frames)
            popped += use.apply(controller, frame) != frame.camera;
        engine_seconds += camera_pop_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        for (const CameraPopFrame& frame : frames) {
            kvl::Polar polar;
            kvl::rect_to_polar(polar, frame.camera, frame.target);
            const float rx = polar.r + 5.0f;
            // The twelve grid nodes round the view direction.
            const float hs = 6.2831853f / 32.0f, ps = 3.14159265f / 16.0f;
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) {
                    if ((a == 0 || a == 3) && (b == 0 || b == 3))
                        continue;
                    kvl::Vector3 end;
                    kvl::polar_to_rect(end,
                                       kvl::Polar(rx, (std::floor(polar.pitch / ps) - 1 + b) * ps,
                                                  (std::floor(polar.spin / hs) - 1 + a) * hs),
                                       frame.target);
                    camera_pop_raw_cast(raw, sphere, frame.target, end, false);
                }
        }
        raw_seconds += camera_pop_bench_seconds(start);
    }
    const double n = static_cast<double>(frames.size()) * static_cast<double>(state.iterations());
    state.counters["smooth_pop_us_per_frame"] = engine_seconds / n * 1e6;
    state.counters["raw_us_per_frame"] = raw_seconds / n * 1e6;
    state.counters["popped_frames"] = popped;
}
BENCHMARK(CameraPop_SmoothPopBesideRawCasts)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
