// The sine water's sample with four waves beside a raw loop of sinf and
// powf over the same waves (heights and slopes only). Figures are samples
// per second.
#include "scene/materials/material_shader_variables.h"
#include "scene/models/water_sampler.h"

#include "korvelx/materials/material.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int POINTS = 4096;
constexpr int WAVES = 4;

struct WaveMaterial {
    WaveMaterial() {
        scalar("sv", 1.0f);
        scalar("sl", 0.5f);
        scalar("sb", 0.25f);
        for (int i = 0; i < WAVES; ++i) {
            const std::string n = std::to_string(i);
            SinWater::WaveParams wave;
            wave.direction = vector("dir" + n, kvl::Vector3(std::cos(float(i)), std::sin(float(i)), 0.0f));
            wave.length = scalar("len" + n, 300.0f + 170.0f * float(i));
            wave.height = scalar("amp" + n, 10.0f + 5.0f * float(i));
            wave.velocity = scalar("speed" + n, 50.0f + 10.0f * float(i));
            wave.steepness = scalar("steep" + n, 1.0f + 0.5f * float(i));
            params.waves.push_back(wave);
        }
        params.physics_velocity_scale_variable = kvl::idstring("sv");
        params.physics_lift_velocity_scale_variable = kvl::idstring("sl");
        params.physics_backdraft_velocity_scale_variable = kvl::idstring("sb");
        material.pause();
        material.set_time(3.0f);
    }
    kvl::idstring scalar(const std::string& name, float value) {
        scalars.push_back(std::make_unique<ScalarShaderVariable>(value));
        const kvl::idstring id(name.c_str());
        material.add_variable(id, static_cast<kvl::ScalarVariable*>(scalars.back().get()));
        return id;
    }
    kvl::idstring vector(const std::string& name, const kvl::Vector3& value) {
        vectors.push_back(std::make_unique<Vector3ShaderVariable>(value));
        const kvl::idstring id(name.c_str());
        material.add_variable(id, static_cast<kvl::Vector3Variable*>(vectors.back().get()));
        return id;
    }
    std::vector<std::unique_ptr<ScalarShaderVariable>> scalars;
    std::vector<std::unique_ptr<Vector3ShaderVariable>> vectors;
    kvl::Material material;
    SinWater::Params params;
};

std::vector<kvl::Vector3> points() {
    std::mt19937 random(118);
    std::uniform_real_distribution<float> place(-5000.0f, 5000.0f);
    std::vector<kvl::Vector3> out;
    for (int i = 0; i < POINTS; ++i)
        out.push_back({place(random), place(random), 0.0f});
    return out;
}

void BM_SinWaterSample(benchmark::State& state) {
    WaveMaterial waves;
    SinWater water(&waves.material, waves.params);
    const std::vector<kvl::Vector3> at = points();
    for (auto _ : state)
        for (const kvl::Vector3& p : at) {
            WaterSample out;
            water.sample(out, p, 100.0f);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_SinWaterSample);

void BM_RawSinPowLoop(benchmark::State& state) {
    struct Wave {
        float dx, dy, k, h, v, n;
    };
    std::vector<Wave> waves;
    for (int i = 0; i < WAVES; ++i)
        waves.push_back({std::cos(float(i)), std::sin(float(i)), 6.2831855f / (300.0f + 170.0f * float(i)),
                         10.0f + 5.0f * float(i), 50.0f + 10.0f * float(i), 1.0f + 0.5f * float(i)});
    const std::vector<kvl::Vector3> at = points();
    const float t = 3.0f;
    for (auto _ : state)
        for (const kvl::Vector3& p : at) {
            float height = 0.0f, gx = 0.0f, gy = 0.0f;
            for (const Wave& w : waves) {
                const float theta = w.k * (-w.dx * p.x - w.dy * p.y) + w.k * w.v * t;
                const float s = (sinf(theta) + 1.0f) * 0.5f;
                height += w.h * powf(s, w.n);
                const float g = w.h * w.n * powf(s, w.n - 1.0f) * cosf(theta) * w.k * 0.5f;
                gx += g * w.dx;
                gy += g * w.dy;
            }
            benchmark::DoNotOptimize(height);
            benchmark::DoNotOptimize(gx);
            benchmark::DoNotOptimize(gy);
        }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_RawSinPowLoop);

} // namespace

BENCHMARK_MAIN();
