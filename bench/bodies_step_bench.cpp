// The physics step of 100, 1,000 and 5,000 awake box bodies, each driving its
// object, beside raw Bullet stepping the same boxes and copying their poses
// out. The boxes (40 cm cubes, 10 kg, a metre apart) fall from 2 to 6 m onto
// one fixed ground box, so every body is awake through the measured second:
// in flight, landing, and coming to rest. Raw Bullet sleeps by the engine's
// rule (0.15 m/s, 0.14 rad/s); the engine's boxes take raw Bullet's default
// restitution of 0 (the template's 0.4 bounced them back up 30 cm, so the
// engine's world held fewer contacts and more moving boxes than the raw one).
// Raw Bullet also holds the level world's two fixed objects (its mesh patch
// and the sphere of the body that owns it), made first as the engine's are:
// without them its tree was a level shallower than the engine's, and every
// leaf move searched and rebuilt less of it. Both sides run the same steps;
// one run gives ms a step side by side.
#include "physics/bodies/body.h"

#include "bullet_level_mesh.h"
#include "bullet_raw_bodies.h"
#include "rolling_level_world.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

// The process's processor time: on a loaded machine the wall clock mostly
// measures the waits for a core; the step thread, when there is one, counts.
double boxes_bench_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const bool boxes_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
const int kFrames = boxes_bench_smoke ? 5 : 60;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kHalf = 20.0f;         // cm
constexpr float kGroundHalf = 6000.0f; // cm, its top at z = 0
constexpr float kMass = 10.0f;

// Columns a metre apart around the origin, five heights in turn, clear of
// the level world's small patch of mesh at x and y from 0 to 50 cm.
std::vector<kvl::Vector3> boxes_bench_places(int count) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    std::vector<kvl::Vector3> places;
    for (int i = 0; i < count; ++i)
        places.push_back({(static_cast<float>(i % side) - side * 0.5f) * 100.0f - 30.0f,
                          (static_cast<float>(i / side) - side * 0.5f) * 100.0f - 30.0f, 200.0f + 100.0f * (i % 5)});
    return places;
}

struct BoxesBenchEngine {
    bench_level::RollingLevelWorld level{"bodies_step_bench", 1};
    std::vector<ps3_name_collision::Body*> dynamics;

    explicit BoxesBenchEngine(const std::vector<kvl::Vector3>& places) {
        int slot = 0;
        const auto unit_at = [&](const kvl::Vector3& at) {
            return level.world->unit_manager().spawn_unit(
                nullptr, kvl::idstring(("slot" + std::to_string(slot++ % 64)).c_str()), at, kvl::GQuat(), false, -1);
        };
        const kvl::Vector3 ground(0, 0, -50.0f);
        box_body(unit_at(ground), ground, {kGroundHalf, kGroundHalf, 50.0f}, 0);
        for (const kvl::Vector3& at : places)
            dynamics.push_back(&box_body(unit_at(at), at, {kHalf, kHalf, kHalf}, 3));
    }
    // A body of one box on an empty model of the box's size.
    ps3_name_collision::Body& box_body(Unit* unit, const kvl::Vector3& at, const kvl::Vector3& half, int32_t motion) {
        level.objects.push_back(std::make_unique<kvl::Model>());
        kvl::Model& object = *level.objects.back();
        kvl::BoundingVolume bounds;
        bounds.min = {-half.x, -half.y, -half.z};
        bounds.max = half;
        bounds.radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
        bounds.flags = kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID;
        object.set_bounding_volume(bounds);
        object.set_local_position(at);
        object.update_world_transform();
        auto builder = std::make_unique<BodyBuilder>();
        builder->set_frame(object.world_transform());
        ShapeTemplate shape;
        shape.type = ShapeType::BOX;
        shape.mass = kMass;
        builder->add_shape(object, shape, level.no_cooked_file);
        BodyTemplate t;
        t.motion_type = motion;
        t.linear_damping = 0.0f;
        t.angular_damping = 0.0f;
        t.restitution = 0.0f;
        if (motion == 3)
            t.flags |= body_flags::ACTIVATE_ON_SPAWN;
        auto body = std::make_unique<ps3_name_collision::Body>(level.world->physics_scene(), builder.get(), t, &object,
                                                               false);
        level.builders.push_back(std::move(builder));
        ps3_name_collision::Body& made = *body;
        unit->add_body(std::move(body));
        made.set_enabled_bits(ps3_name_collision::Body::ENABLE_SCRIPT, true, true);
        return made;
    }
    // The world's physics step (as its frame runs it), then each dynamic
    // body writes its actor's pose into its object.
    void step() {
        PhysicsScene& scene = *level.world->physics_scene();
        scene.update(kStep);
        if (scene.step_running())
            scene.fetch_results();
        scene.simulate();
        for (ps3_name_collision::Body* body : dynamics)
            body->update();
    }
    // Ends the step still running.
    void finish() {
        PhysicsScene& scene = *level.world->physics_scene();
        if (scene.step_running())
            scene.fetch_results();
    }
    int awake() const {
        int n = 0;
        for (const ps3_name_collision::Body* body : dynamics)
            n += body->active();
        return n;
    }
    float lowest() const {
        float z = 1e30f;
        for (const ps3_name_collision::Body* body : dynamics)
            z = std::min(z, body->position().z);
        return z;
    }
};

// The same objects straight in Bullet; a step is one Bullet step and the
// poses copied into matrices as the objects take them.
struct BoxesBenchRaw : bench_bullet::RawBodies {
    btBoxShape ground{btVector3(kGroundHalf, kGroundHalf, 50.0f) * 0.01f};
    btBoxShape box{btVector3(kHalf, kHalf, kHalf) * 0.01f};
    bench_level::BulletLevelMesh level_mesh;
    btSphereShape level_owner{0.2f};

    BoxesBenchRaw(const std::vector<kvl::Vector3>& places, const bench_level::RollingLevelWorld& level)
        : level_mesh(level) {
        const bench_bullet::BodySurface surface{0.5f, 0.15f, 0.14f};
        // The level world's fixed sphere body and mesh, where it makes them.
        add(&level_owner, 0, {-1000.0f, -1000.0f, -1000.0f}, surface);
        add(level_mesh.shape.get(), 0, {}, surface);
        add(&ground, 0, {0, 0, -50.0f}, surface);
        for (const kvl::Vector3& at : places)
            add(&box, kMass, at, surface);
    }
    ~BoxesBenchRaw() { clear(); }
    void step() { RawBodies::step(kStep); }
};

void Bodies_StepBesideRawBullet(benchmark::State& state) {
    const std::vector<kvl::Vector3> places = boxes_bench_places(static_cast<int>(state.range(0)));
    double engine_seconds = 0.0, raw_seconds = 0.0, engine_cpu = 0.0, raw_cpu = 0.0;
    int engine_awake = 0, raw_awake = 0;
    float engine_lowest = 0.0f;
    for (auto _ : state) {
        // A fresh drop each time, so each pass measures the same frames.
        state.PauseTiming();
        BoxesBenchEngine engine(places);
        BoxesBenchRaw raw(places, engine.level);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        double cpu = boxes_bench_cpu_seconds();
        for (int i = 0; i < kFrames; ++i)
            engine.step();
        engine.finish();
        engine_cpu += boxes_bench_cpu_seconds() - cpu;
        engine_seconds += bench_level::seconds_since(start);
        start = std::chrono::steady_clock::now();
        cpu = boxes_bench_cpu_seconds();
        for (int i = 0; i < kFrames; ++i)
            raw.step();
        raw_cpu += boxes_bench_cpu_seconds() - cpu;
        raw_seconds += bench_level::seconds_since(start);
        state.PauseTiming();
        engine_awake = engine.awake();
        raw_awake = raw.awake();
        engine_lowest = engine.lowest();
        state.ResumeTiming();
    }
    const double steps = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
    state.counters["engine_ms_per_step"] = engine_seconds / steps * 1e3;
    state.counters["raw_ms_per_step"] = raw_seconds / steps * 1e3;
    state.counters["ratio"] = raw_seconds > 0.0 ? engine_seconds / raw_seconds : 0.0;
    state.counters["engine_cpu_ms_per_step"] = engine_cpu / steps * 1e3;
    state.counters["raw_cpu_ms_per_step"] = raw_cpu / steps * 1e3;
    state.counters["cpu_ratio"] = raw_cpu > 0.0 ? engine_cpu / raw_cpu : 0.0;
    state.counters["engine_awake_at_end"] = engine_awake;
    state.counters["raw_awake_at_end"] = raw_awake;
    // Every box landed (its centre a half side above the ground, give or
    // take the tumble), none fell through.
    state.counters["engine_lowest_cm"] = engine_lowest;
    if (engine_awake != static_cast<int>(places.size()) || raw_awake != static_cast<int>(places.size()) ||
        !(engine_lowest > kHalf * 0.5f))
        state.SkipWithError("the boxes did not all stay awake above the ground");
}
BENCHMARK(Bodies_StepBesideRawBullet)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
