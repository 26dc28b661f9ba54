// The command queue's cost: 100,000 deferred force and position items run at
// the fetch, beside the same layer calls made directly, on 1,000 resting
// spheres. Neither side steps: the figures are the queue's own overhead.
#include "physics/physics.h"
#include "physics/physics_queue.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const bool physics_queue_bench_smoke = std::getenv("KVL_BENCH_SMOKE") != nullptr;
const int kQueueItems = physics_queue_bench_smoke ? 10000 : 100000;
constexpr int kQueueActors = 1000;

struct QueueBenchScene {
    QueueBenchScene() {
        settings = std::make_unique<PhysicsSettings>();
        physics = std::make_unique<Physics>();
        scene = std::make_unique<PhysicsScene>(kvl::Vector3(1e5f, 1e5f, 1e5f), kvl::Vector3(-1e5f, -1e5f, -1e5f));
        for (int i = 0; i < kQueueActors; ++i) {
            NxSphereShapeDesc shape;
            shape.radius = 0.25f;
            NxActorDesc desc;
            desc.shapes.push_back(&shape);
            desc.globalPose.t = NxVec3(static_cast<float>(i % 40), static_cast<float>(i / 40), 5.0f);
            NxBodyDesc body;
            body.mass = 1.0f;
            desc.body = &body;
            actors.push_back(scene->scene()->createActor(desc));
        }
    }
    ~QueueBenchScene() {
        scene.reset();
        physics.reset();
        settings.reset();
    }
    std::unique_ptr<PhysicsSettings> settings;
    std::unique_ptr<Physics> physics;
    std::unique_ptr<PhysicsScene> scene;
    std::vector<NxActor*> actors;
};

double queue_bench_seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PhysicsQueue_DeferredRunBesideDirectCalls(benchmark::State& state) {
    QueueBenchScene bench;
    PhysicsQueue& queue = PhysicsQueue::instance();
    double queued_seconds = 0.0;
    double direct_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        queue.set_immediate(false);
        for (int i = 0; i < kQueueItems; ++i) {
            NxActor* actor = bench.actors[static_cast<size_t>(i % kQueueActors)];
            if (i & 1)
                queue.add_force(actor, NxVec3(0.0f, 0.0f, 1.0f), NX_FORCE, true);
            else
                queue.set_global_position(actor, NxVec3(static_cast<float>(i % 40), 0.0f, 5.0f));
        }
        bench.scene->fetch_results();
        queued_seconds += queue_bench_seconds(start);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kQueueItems; ++i) {
            NxActor* actor = bench.actors[static_cast<size_t>(i % kQueueActors)];
            if (i & 1)
                actor->addForce(NxVec3(0.0f, 0.0f, 1.0f), NX_FORCE, true);
            else
                actor->setGlobalPosition(NxVec3(static_cast<float>(i % 40), 0.0f, 5.0f));
        }
        direct_seconds += queue_bench_seconds(start);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["queued_ms"] = queued_seconds * 1e3 / runs;
    state.counters["direct_ms"] = direct_seconds * 1e3 / runs;
    state.counters["ratio"] = direct_seconds > 0.0 ? queued_seconds / direct_seconds : 0.0;
}
BENCHMARK(PhysicsQueue_DeferredRunBesideDirectCalls)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
