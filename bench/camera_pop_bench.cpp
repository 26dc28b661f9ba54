// A camera frame on a 100,000-triangle level: "pop_and_zoom" (two all-hits
// sphere casts) and "smooth_pop" (twelve sphere casts) beside the same casts
// made straight through Bullet: each sphere cast of the engine is an axis ray
// (rayTest) and a sphere sweep (convexSweepTest). One run gives the figures
// side by side.
#include "camera/camera_physics.h"
#include "camera/controllers/pop_controllers.h"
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

#include "rolling_level_world.h"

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

// A target above the level and a camera 400 to 800 away, low over it.
struct CameraPopFrame {
    kvl::Vector3 target, camera;
};

std::vector<CameraPopFrame> camera_pop_bench_frames(const bench_level::RollingLevelWorld& game) {
    std::vector<CameraPopFrame> frames;
    for (int i = 0; i < kFrames; ++i) {
        const float margin = 1000.0f;
        const kvl::Vector3 target(margin + bench_level::draw() * (game.extent() - 2 * margin),
                                  margin + bench_level::draw() * (game.extent() - 2 * margin), 120.0f);
        const float heading = bench_level::draw() * 6.2831853f;
        const float range = 400.0f + bench_level::draw() * 400.0f;
        const kvl::Vector3 camera = target + kvl::Vector3(range * std::cos(heading), range * std::sin(heading),
                                                          -200.0f + bench_level::draw() * 300.0f);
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

// The casts of one frame made straight through Bullet.
using CameraPopRawCasts = void (*)(btCollisionWorld& raw, const btSphereShape& sphere, const CameraPopFrame& frame);

// "pop_and_zoom": one all-hits cast out from the target, one back from the camera.
void camera_pop_pop_and_zoom_casts(btCollisionWorld& raw, const btSphereShape& sphere, const CameraPopFrame& frame) {
    const kvl::Vector3 d = kvl::normalized_or_zero(frame.camera - frame.target);
    const float reach = (frame.camera - frame.target).length() + 5.0f;
    camera_pop_raw_cast(raw, sphere, frame.target, frame.target + d * reach, true);
    camera_pop_raw_cast(raw, sphere, frame.camera, frame.camera - d * reach, true);
}

// "smooth_pop": the twelve grid nodes round the view direction.
void camera_pop_smooth_pop_casts(btCollisionWorld& raw, const btSphereShape& sphere, const CameraPopFrame& frame) {
    kvl::Polar polar;
    kvl::rect_to_polar(polar, frame.camera, frame.target);
    const float rx = polar.r + 5.0f;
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

// The controller's frames, then the same frames' raw casts; counter names the
// controller's figure.
template <class Controller>
void camera_pop_beside_raw_casts(benchmark::State& state, const char* counter, CameraPopRawCasts raw_casts) {
    bench_level::RollingLevelWorld game("camera_pop_bench", kLevelSide, &target_camera::camera_ray_types);
    const std::vector<CameraPopFrame> frames = camera_pop_bench_frames(game);
    btCollisionWorld& raw = game.world->physics_scene()->scene()->impl().queryWorld;
    const btSphereShape sphere(0.15f);
    Controller controller;
    CameraPopUse use;
    double engine_seconds = 0.0, raw_seconds = 0.0;
    int popped = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const CameraPopFrame& frame : frames)
            popped += use.apply(controller, frame) != frame.camera;
        engine_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const CameraPopFrame& frame : frames)
            raw_casts(raw, sphere, frame);
        raw_seconds += bench_level::seconds_since(start);
    }
    const double n = static_cast<double>(frames.size()) * static_cast<double>(state.iterations());
    state.counters[counter] = engine_seconds / n * 1e6;
    state.counters["raw_us_per_frame"] = raw_seconds / n * 1e6;
    state.counters["popped_frames"] = popped;
}

void CameraPop_PopAndZoomBesideRawCasts(benchmark::State& state) {
    camera_pop_beside_raw_casts<target_camera::PopAndZoomController>(state, "pop_and_zoom_us_per_frame",
                                                                     camera_pop_pop_and_zoom_casts);
}
BENCHMARK(CameraPop_PopAndZoomBesideRawCasts)->Unit(benchmark::kMillisecond)->Iterations(1);

void CameraPop_SmoothPopBesideRawCasts(benchmark::State& state) {
    camera_pop_beside_raw_casts<target_camera::SmoothPopController>(state, "smooth_pop_us_per_frame",
                                                                    camera_pop_smooth_pop_casts);
}
BENCHMARK(CameraPop_SmoothPopBesideRawCasts)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
