// Target cameras:
// - updates of a camera with six controllers (three a side, rectangular and
//   polar blends, lerp and max_distance depending on "d") following a moving
//   scene object: the time of one iteration is one update (with the object's
//   move);
// - the blend's lerp, "d * 0.01 + 0.2", evaluated through the shared camera
//   expression environment, beside the same formula as a C++ lambda and as a
//   Lua function called with lua_pcall.
#include "six_controller_cameras.h"
#include "camera/camera_database.h"
#include "camera/target/target_camera.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "korvelx/utility/xml/xml_document.h"

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

bool load_bench_cameras(const std::string& text) {
    auto* store = new kvl::MemoryDataStore;
    store->write(0, text.data(), static_cast<uint32_t>(text.size()));
    kvl::Archive archive("cameras.xml", store, 0, text.size(), false);
    kvl::XMLDocument document;
    document.set_file_name("cameras.xml");
    if (!document.parse(archive))
        return false;
    static_cast<CameraDatabase&>(camera_database()).parse(document);
    return true;
}

void BM_SixControllerCameraUpdate(benchmark::State& state) {
    if (!load_bench_cameras(bench::six_controller_cameras)) {
        state.SkipWithError("the cameras text did not parse");
        return;
    }
    std::unique_ptr<TargetCamera> camera(
        static_cast<TargetCamera*>(camera_database().create(kvl::idstring("six"), CameraCreationRecord{})));
    kvl::Object3D followed;
    camera->set_both(kvl::Variant(&followed));
    kvl::Timer& main = kvl::TimerManager::instance()->main();
    float t = 0.0f;
    for (auto _ : state) {
        // A walk round a circle, turning as it goes.
        t += 1.0f / 60.0f;
        followed.set_local_position({800.0f * std::cos(t), 800.0f * std::sin(t), 40.0f * std::sin(3.0f * t)});
        followed.set_local_rotation(kvl::GQuat::from_axis_angle({0, 0, 1}, t + 1.5707964f));
        followed.update_world_transform();
        main.advance(1.0f / 60.0f);
        camera->update();
        benchmark::DoNotOptimize(camera->_cv);
    }
}
BENCHMARK(BM_SixControllerCameraUpdate);

void BM_LerpThroughExpression(benchmark::State& state) {
    kvl::Expression& expressions = target_camera::camera_expressions();
    const int d = expressions.has_variable("d");
    kvl::ExpressionProgram lerp;
    expressions.compile("d * 0.01 + 0.2", "bench", 0, lerp);
    float distance = 0.0f, sum = 0.0f;
    for (auto _ : state) {
        distance += 0.5f;
        expressions.set_variable(d, distance);
        sum += expressions.evaluate(lerp);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LerpThroughExpression);

void BM_LerpThroughLambda(benchmark::State& state) {
    const auto lerp = [](float d) { return d * 0.01f + 0.2f; };
    float distance = 0.0f, sum = 0.0f;
    for (auto _ : state) {
        distance += 0.5f;
        benchmark::DoNotOptimize(distance);
        sum += lerp(distance);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LerpThroughLambda);

void BM_LerpThroughLuaFunction(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    if (luaL_dostring(L, "function lerp(d) return d * 0.01 + 0.2 end") != 0) {
        state.SkipWithError("the Lua function did not load");
        lua_close(L);
        return;
    }
    float distance = 0.0f, sum = 0.0f;
    for (auto _ : state) {
        distance += 0.5f;
        lua_getglobal(L, "lerp");
        lua_pushnumber(L, distance);
        if (lua_pcall(L, 1, 1, 0) == 0)
            sum += static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LerpThroughLuaFunction);

} // namespace

BENCHMARK_MAIN();
