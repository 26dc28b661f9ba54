// Fluids: the fluid manager's per-frame update of a full fluid of 32,767
// particles (the rest test, the turn towards the velocity, the angle and the
// billboard write of every particle) beside memcpy of the billboard bytes
// that update writes. The particles are made once; each run is the update
// alone, over the buffers of the last fetched step.
#include "particlesystem/physx/physx_fluid_manager.h"

#include "platform/physics/nx_physics.h"

#include "korvelx/config/xmlparse.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

double fluid_bench_seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct FluidStage {
    explicit FluidStage(unsigned particles) {
        sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc desc;
        desc.gravity = {0, 0, -9.81f};
        desc.flags = 0;
        scene = sdk->createScene(desc);
        const std::string count = std::to_string(particles);
        const std::string xml =
            "<fluid simulation_method=\"no_particle_interaction\" max_particles=\"" + count +
            "\" align_to_velocity=\"true\" min_angular_velocity=\"1\" max_angular_velocity=\"3\" "
            "max_velocity_magnitude=\"500\"><emitter name=\"jet\" type=\"constant_flowrate\" shape=\"rectangle\" "
            "width=\"200\" height=\"200\" random_angle=\"0.5\" rate=\"" +
            std::to_string(particles * 60) + "\" max_particles=\"" + count +
            "\"/><billboardvisualizer size=\"4 4\" invisible_until_rested=\"true\"/></fluid>";
        manager = std::make_unique<PhysxFluidManager>(
            *scene, false, [xml](kvl::idstring, kvl::Node& out) { kvl::parse_xml_into(out, xml); },
            [] { return 1.0f / 60.0f; });
        manager->load(kvl::idstring("spray"), false);
        manager->spawn_emitter(kvl::idstring("jet"), {0, 0, 0}, kvl::GQuat());
        for (int i = 0; i < 3; ++i) {
            scene->simulate(1.0f / 60.0f);
            scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
            manager->update();
        }
        live = manager->live_fluid(kvl::idstring("spray"));
    }
    ~FluidStage() {
        manager.reset();
        NxReleasePhysicsSDK(sdk);
    }

    NxPhysicsSDK* sdk = nullptr;
    NxScene* scene = nullptr;
    std::unique_ptr<PhysxFluidManager> manager;
    const LiveFluid* live = nullptr;
};

void Fluid_UpdateBesideMemcpy(benchmark::State& state) {
    // The smoke run of the tests takes a small fluid.
    const unsigned particles = std::getenv("KVL_BENCH_SMOKE") ? 1000u : 32767u;
    FluidStage stage(particles);
    if (!stage.live || stage.live->count != particles || stage.manager->billboards().groups().size() != 1) {
        state.SkipWithError("the fluid was not filled");
        return;
    }
    const size_t bytes = static_cast<size_t>(stage.manager->billboards().groups()[0]->vertex_size()) * particles;
    std::vector<unsigned char> from(bytes, 1), to(bytes);
    double update_seconds = 0, memcpy_seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        stage.manager->update();
        update_seconds += fluid_bench_seconds(start);
        start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        memcpy_seconds += fluid_bench_seconds(start);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["particles"] = static_cast<double>(stage.live->count);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["update_us"] = update_seconds * 1e6 / runs;
    state.counters["memcpy_us"] = memcpy_seconds * 1e6 / runs;
}
BENCHMARK(Fluid_UpdateBesideMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
