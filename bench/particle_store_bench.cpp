// The particle store and the particle random source beside plain code:
// - one integration step (position += velocity × dt) over 10^6 particles
//   addressed through a store laid out from its channel list, beside the same
//   step over a hand-written struct array, and beside memcpy of the store's
//   bytes (the memory bound);
// - draws of the shared random source on 1 to N threads at once, beside a
//   thread-local std::minstd_rand on as many threads.
// Each reports particles or draws per second.
#include "particlesystem/particles.h"
#include "particlesystem/random_unit.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int particle_count = 1000000;
constexpr float step = 1.0f / 60.0f;

// The channels of a simple atom: what an integrator, an ager and a sizer touch.
const std::vector<effects_tng::Channel> store_channels = {effects_tng::POSITION, effects_tng::VELOCITY,
                                                          effects_tng::AGE, effects_tng::SIZE};

effects_tng::Particles& store() {
    static effects_tng::Particles particles(particle_count, store_channels);
    static const bool filled = [] {
        for (int32_t i = 0; i < particles.count; ++i) {
            float* position = reinterpret_cast<float*>(particles.address(0, i));
            float* velocity = reinterpret_cast<float*>(particles.address(1, i));
            for (int k = 0; k < 4; ++k) {
                position[k] = float(i % 100);
                velocity[k] = float(k + 1);
            }
        }
        return true;
    }();
    (void)filled;
    return particles;
}

void BM_IntegrateLayoutStore(benchmark::State& state) {
    effects_tng::Particles& particles = store();
    // As an operator takes its channels: the index at the cursor, then its offset.
    const uint32_t indices[] = {0, 1};
    for (auto _ : state) {
        unsigned char* position = particles.data + particles.offsets[indices[0]];
        const unsigned char* velocity = particles.data + particles.offsets[indices[1]];
        const size_t stride = size_t(particles.stride);
        for (int32_t i = 0; i < particles.count; ++i) {
            float* p = reinterpret_cast<float*>(position + i * stride);
            const float* v = reinterpret_cast<const float*>(velocity + i * stride);
            for (int k = 0; k < 4; ++k)
                p[k] += v[k] * step;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * particle_count);
}
BENCHMARK(BM_IntegrateLayoutStore)->Unit(benchmark::kMillisecond);

struct alignas(16) PlainParticle {
    float position[4];
    float velocity[4];
    float age;
    float pad;
    float size[2];
};
static_assert(sizeof(PlainParticle) == 48);

void BM_IntegratePlainStructs(benchmark::State& state) {
    std::vector<PlainParticle> particles(particle_count);
    for (int i = 0; i < particle_count; ++i)
        for (int k = 0; k < 4; ++k) {
            particles[i].position[k] = float(i % 100);
            particles[i].velocity[k] = float(k + 1);
        }
    for (auto _ : state) {
        for (PlainParticle& p : particles)
            for (int k = 0; k < 4; ++k)
                p.position[k] += p.velocity[k] * step;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * particle_count);
}
BENCHMARK(BM_IntegratePlainStructs)->Unit(benchmark::kMillisecond);

void BM_CopyStoreBytes(benchmark::State& state) {
    effects_tng::Particles& particles = store();
    const size_t bytes = size_t(particles.count) * size_t(particles.stride);
    std::vector<unsigned char> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), particles.data, bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * particle_count);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_CopyStoreBytes)->Unit(benchmark::kMillisecond);

int max_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

void BM_RandomUnitShared(benchmark::State& state) {
    float sum = 0.0f;
    for (auto _ : state)
        sum += effects_tng::random_unit();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomUnitShared)->ThreadRange(1, max_threads())->UseRealTime();

void BM_MinstdThreadLocal(benchmark::State& state) {
    thread_local std::minstd_rand random(state.thread_index() + 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float sum = 0.0f;
    for (auto _ : state)
        sum += unit(random);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MinstdThreadLocal)->ThreadRange(1, max_threads())->UseRealTime();

} // namespace

BENCHMARK_MAIN();
