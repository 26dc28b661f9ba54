// The wind as bodies and cloth read it: Wind::wind_at for 10,000 points a
// frame with a full history and three active gusts, beside a loop that reads
// only the current wind vector for the same points.
#include "physics/wind.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int wind_point_count = 10000;

std::vector<kvl::Vector3> wind_points() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-5000.0f, 5000.0f);
    std::vector<kvl::Vector3> points(wind_point_count);
    for (kvl::Vector3& p : points)
        p = {spread(random), spread(random), spread(random) * 0.1f};
    return points;
}

// A wind blowing for half a minute: twenty samples and three gusts.
Wind& blowing_wind() {
    delete Wind::instance();
    Wind& wind = *Wind::instance();
    wind.set_enabled(true);
    wind.set_direction(45.0f, 30.0f, 3.0f);
    wind.set_tilt(0.0f, 5.0f, 4.0f);
    wind.set_speed_beaufort(5.0f, 1.0f, 2.0f);
    for (int i = 0; i < 30 * 60; ++i)
        wind.update(1.0f / 60.0f, {0, 0, 0});
    wind.add_explosion({1000, 0, 0}, {0, 500, 200}, 400, 0, 0);
    wind.add_explosion({-2000, 1500, 0}, {0, 800, 0}, 600, 0, 0);
    wind.add_ray({0, -3000, 100}, {0, 3000, 100}, {100, 300, 200}, 300, 0, 0);
    return wind;
}

void BM_WindAtPoints(benchmark::State& state) {
    const std::vector<kvl::Vector3> points = wind_points();
    const Wind& wind = blowing_wind();
    for (auto _ : state) {
        kvl::Vector3 sum;
        for (const kvl::Vector3& p : points)
            sum += wind.wind_at(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * wind_point_count);
}
BENCHMARK(BM_WindAtPoints)->Unit(benchmark::kMicrosecond);

void BM_CurrentWindVectorOnly(benchmark::State& state) {
    const std::vector<kvl::Vector3> points = wind_points();
    const Wind& wind = blowing_wind();
    for (auto _ : state) {
        kvl::Vector3 sum;
        for (const kvl::Vector3& p : points) {
            benchmark::DoNotOptimize(p);
            sum += wind.parameters().wind;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * wind_point_count);
}
BENCHMARK(BM_CurrentWindVectorOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
