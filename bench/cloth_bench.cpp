// Cloth: a 32 by 32 cloth of 4 solver iterations stepped through the
// engine (the queue, the layer, the receive buffers) beside a raw Bullet
// soft body of the same patch; and the two copies the cloth makes each
// frame (the layer filling the receive buffers, the freeze's render copy)
// beside memcpy of as many bytes. One run gives both figures of each pair.
#include "physics/cloth/cloth.h"
#include "physics/cloth/cloth_desc.h"
#include "physics/physics.h"
#include "physics/physicssettings.h"
#include "physics/scene.h"

#include "korvelx/config/node.h"
#include "korvelx/materials/material.h"
#include "korvelx/render/render_state_freezer.h"

#include <BulletSoftBody/btDefaultSoftBodySolver.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

double cloth_bench_seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The engine's side: physics, a scene, a 32 by 32 patch (31 cells of 10 cm)
// hung by its top corners in place of a bare model.
struct ClothStage {
    explicit ClothStage(bool threaded) {
        if (threaded)
            freezer = std::make_unique<kvl::RenderStateFreezer>(true);
        source.set_atoms({kvl::RenderAtom{}}, {&material});
        source.update_world_transform();
        kvl::Node node;
        node.set_name(kvl::idstring("cloth"));
        node.set_parameter(kvl::idstring("width"), "300");
        node.set_parameter(kvl::idstring("height"), "300");
        node.set_parameter(kvl::idstring("distance"), "10");
        node.set_parameter(kvl::idstring("solver_iterations"), "4");
        node.set_parameter(kvl::idstring("bending_stiffness"), "0.5");
        node.set_parameter(kvl::idstring("scale_bounds"), "100");
        for (const char* vertex : {"992", "1023"}) {
            kvl::Node& attach = node.make_child(kvl::idstring("attach"));
            attach.set_parameter(kvl::idstring("vertex"), vertex);
        }
        desc.parse(node, {}, "bench");
        cloth = std::make_unique<ps3_name_collision::Cloth>(scene.get(), desc, source, nullptr, 1000.0f);
        cloth->enable();
        cloth->wake();
    }
    ~ClothStage() { cloth.reset(); }

    std::unique_ptr<PhysicsSettings> settings = std::make_unique<PhysicsSettings>();
    std::unique_ptr<Physics> physics = std::make_unique<Physics>();
    std::unique_ptr<PhysicsScene> scene =
        std::make_unique<PhysicsScene>(kvl::Vector3(1e5f, 1e5f, 1e5f), kvl::Vector3(-1e5f, -1e5f, -1e5f));
    std::unique_ptr<kvl::RenderStateFreezer> freezer;
    kvl::Material material;
    kvl::Model source;
    ClothDesc desc;
    std::unique_ptr<ps3_name_collision::Cloth> cloth;
};

// The raw side: Bullet's own patch of the same size, iterations and corners.
struct RawSoftBody {
    RawSoftBody()
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration, &soft_solver) {
        world.setGravity(btVector3(0, 0, -9.81f));
        world.getWorldInfo().m_gravity = btVector3(0, 0, -9.81f);
        soft.reset(btSoftBodyHelpers::CreatePatch(world.getWorldInfo(), btVector3(0, 0, 0), btVector3(3.1f, 0, 0),
                                                  btVector3(0, 0, 3.1f), btVector3(3.1f, 0, 3.1f), 32, 32, 4 + 8,
                                                  true));
        soft->m_cfg.piterations = 4;
        soft->generateBendingConstraints(2);
        soft->setTotalMass(9.61f);
        world.addSoftBody(soft.get());
    }
    ~RawSoftBody() { world.removeSoftBody(soft.get()); }

    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDefaultSoftBodySolver soft_solver;
    btSoftRigidDynamicsWorld world;
    std::unique_ptr<btSoftBody> soft;
};

void Cloth_StepBesideRawSoftBody(benchmark::State& state) {
    ClothStage stage(false);
    RawSoftBody raw;
    double engine_seconds = 0.0, raw_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        stage.cloth->apply_controllers();
        stage.scene->update(1.0f / 60.0f);
        stage.scene->simulate();
        stage.scene->fetch_results();
        engine_seconds += cloth_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        raw.world.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
        raw_seconds += cloth_bench_seconds(start);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["vertices"] = static_cast<double>(stage.cloth->buffers().vertex_count);
    state.counters["engine_step_us"] = engine_seconds * 1e6 / runs;
    state.counters["raw_step_us"] = raw_seconds * 1e6 / runs;
}
BENCHMARK(Cloth_StepBesideRawSoftBody)->Unit(benchmark::kMicrosecond);

void Cloth_CopiesBesideMemcpy(benchmark::State& state) {
    ClothStage stage(true);
    const ps3_name_collision::ClothBuffers& buffers = stage.cloth->buffers();
    const size_t bytes = buffers.vertices.size() * sizeof(ps3_name_collision::ClothVertex) +
                         buffers.indices.size() * sizeof(uint16_t) + buffers.parent_indices.size() * sizeof(uint32_t);
    std::vector<unsigned char> from(bytes, 1), to(bytes, 0);
    double receive_seconds = 0.0, freeze_seconds = 0.0, memcpy_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        stage.cloth->nx_cloth()->writeReceiveBuffers();
        receive_seconds += cloth_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        stage.cloth->freeze(ps3_name_collision::Cloth::FREEZE_BUFFERS);
        freeze_seconds += cloth_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        memcpy_seconds += cloth_bench_seconds(start);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["receive_us"] = receive_seconds * 1e6 / runs;
    state.counters["freeze_us"] = freeze_seconds * 1e6 / runs;
    state.counters["memcpy_us"] = memcpy_seconds * 1e6 / runs;
}
BENCHMARK(Cloth_CopiesBesideMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
