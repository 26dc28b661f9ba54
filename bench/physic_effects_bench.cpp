// Evaluations per second of a typical physical-effect expression (a push
// velocity from the target's frame, a parameter and the time), compiled in
// the effects' environment, beside the same arithmetic in the game's Lua on
// Vector3 values; and the submerged parts of 1,000 floating boxes, the
// geometry of one buoyancy step; one run.
#include "physics/physiceffects/effect_manager.h"
#include "physics/physiceffects/water_actions.h"

#include "korvelx/utility/maths/gquat.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/script/values/value_binders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

int physic_effects_bench_count() { return std::getenv("KVL_BENCH_SMOKE") ? 1000 : 100000; }

void PhysicEffectExpression_BesideLua(benchmark::State& state) {
    const int count = physic_effects_bench_count();
    PhysicsEffects::EffectManager manager(nullptr);
    PhysicsEffects::Expression program;
    manager.compile("target_forward * param1 * 2 + vector(0, 0, 100) * t - velocity * 0.5", program);
    manager.set_variable(PhysicsEffects::EffectManager::TARGET_FORWARD, kvl::Vector3(0, 1, 0));
    manager.set_variable(PhysicsEffects::EffectManager::PARAM1, 300.0f);
    manager.set_variable(PhysicsEffects::EffectManager::VELOCITY, kvl::Vector3(10, 20, 30));

    kvl::LuaInterpreter interpreter(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);
    kvl::script::State(L).run_string(
        "forward = Vector3(0, 1, 0) param1 = 300 velocity = Vector3(10, 20, 30) up = Vector3(0, 0, 100) "
        "function run(n) local r for i = 1, n do local t = i * 0.001 "
        "r = forward * param1 * 2 + up * t - velocity * 0.5 end return r end");
    const std::string run = "run(" + std::to_string(count) + ")";

    double expression_seconds = 0.0, lua_seconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            manager.set_variable(PhysicsEffects::EffectManager::T, static_cast<float>(i) * 0.001f);
            benchmark::DoNotOptimize(manager.evaluate_vector(program));
        }
        expression_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        kvl::script::State(L).run_string(run);
        lua_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double evaluations = double(state.iterations()) * count;
    state.counters["expression_per_s"] = expression_seconds > 0.0 ? evaluations / expression_seconds : 0.0;
    state.counters["lua_per_s"] = lua_seconds > 0.0 ? evaluations / lua_seconds : 0.0;
}

BENCHMARK(PhysicEffectExpression_BesideLua)->UseRealTime()->Unit(benchmark::kMillisecond);

// 1,000 turned boxes cut by the water plane at random heights: most cuts
// take the five-tetrahedra split.
void SubmergedVolume_ThousandFloatingBoxes(benchmark::State& state) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<kvl::OOBB> boxes;
    for (int i = 0; i < 1000; ++i) {
        kvl::GQuat q(unit(random), unit(random), unit(random), unit(random));
        q = q * (1.0f / q.length());
        kvl::Matrix4 m = q.to_matrix();
        m.set_row(3, kvl::Vector3(unit(random) * 1000.0f, unit(random) * 1000.0f, unit(random) * 15.0f));
        boxes.emplace_back(m, kvl::Vector3(10.0f, 20.0f, 15.0f));
    }
    const kvl::Vector3 up(0.0f, 0.0f, 1.0f);
    for (auto _ : state) {
        float total = 0.0f;
        for (const kvl::OOBB& box : boxes) {
            const kvl::Vector3 c = box.centre();
            total += PhysicsEffects::submerged_box_volume(box, kvl::Vector3(c.x, c.y, 0.0f), up).volume;
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["boxes_per_s"] =
        benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(SubmergedVolume_ThousandFloatingBoxes)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
