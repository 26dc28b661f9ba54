// Frames per second of the sample game's scene, headless on Mesa's llvmpipe:
// the sample's own data and main program started in-process, frames through
// Application::run_frame. Beside it, a raw GL loop on the same EGL context
// draws the scene's three meshes with the sample's own GLSL and the camera's
// matrices into a target of the same size; and the same scene with the
// renderer on its own thread beside the renderer on the main thread. The
// ratios are printed at the end of the run and are counters of the raw loop's
// line, which runs last.
#include "sample_game_fixture.h"
#include "sample_raw_gl.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/maths/matrix4.h"

#include "sample_data.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Frames drawn before timing: the scene loads in the first ones.
constexpr int sample_warm_up_frames = 5;

int sample_timed_frames() { return std::getenv("KVL_BENCH_SMOKE") ? 3 : 300; }

std::map<std::string, double> sample_rates;

void BM_SampleSceneFrame(benchmark::State& state) {
    const bool threaded = state.range(0) != 0;
    bench::SampleGame game(threaded);
    sample_rates[threaded ? "threaded" : "unthreaded"] =
        bench::sample_frames_per_second(state, *game.application, sample_warm_up_frames, [] {});
}

// Unthreaded frames that end when GL has drawn them, as the raw loop's do.
void BM_SampleSceneFrameFinished(benchmark::State& state) {
    bench::SampleGame game(false);
    sample_rates["engine_finished"] = bench::sample_frames_per_second(state, *game.application, sample_warm_up_frames,
                                                                     [] { glFinish(); });
    state.counters["drawn_pixels"] = bench::sample_drawn_pixels();
}

// --- The raw GL loop -------------------------------------------------------

struct SampleRawModel {
    bench::SampleRawMesh mesh;
    kvl::Matrix4 world;
    float diffuse[4] = {0, 0, 0, 1};
};

void BM_RawGlSampleMeshes(benchmark::State& state) {
    bench::SampleGame game(false);
    Application& application = *game.application;
    for (int i = 0; i < sample_warm_up_frames; ++i)
        application.run_frame();
    // The engine's context is current on this thread from here on.
    kvl::Camera* camera = bench::sample_lua_camera(application, "require(\"sample_scene\").camera");
    const std::vector<double> light = bench::sample_lua_numbers(
        application,
        "local s = require(\"sample_scene\") local c = s.sun:final_color() local l = s.light_direction "
        "return c.x, c.y, c.z, l.x, l.y, l.z, s.clear_color.x, s.clear_color.y, s.clear_color.z",
        9);
    bench::SampleRawGl gl;
    if (!camera || light.size() != 9 || gl.width <= 0 || gl.height <= 0) {
        const std::string missing = !camera ? "its camera" : light.size() != 9 ? "its light" : "a viewport";
        state.SkipWithError(("the sample's scene lacks " + missing).c_str());
        return;
    }

    const kvl_test::SceneObjects objects = kvl_test::sample_scene_objects();
    std::vector<SampleRawModel> models;
    for (const kvl_test::SceneMesh& description : objects.meshes) {
        SampleRawModel& model = models.emplace_back();
        model.mesh = gl.upload(kvl_test::scene_mesh_data(description.shape, description.size));
        model.world = kvl::Matrix4::identity();
        model.world.m[3][0] = description.position.x;
        model.world.m[3][1] = description.position.y;
        model.world.m[3][2] = description.position.z;
        const std::string material = objects.materials.at(description.material).name;
        const std::vector<double> diffuse = bench::sample_lua_numbers(
            application, "local d = require(\"sample_scene\").diffuse['" + material + "'] return d.x, d.y, d.z", 3);
        for (size_t c = 0; c < diffuse.size(); ++c)
            model.diffuse[c] = float(diffuse[c] / 255.0);
    }
    const kvl::Matrix4 view_proj = camera->view_matrix() * camera->projection_matrix();

    auto draw = [&] {
        gl.begin(light);
        for (const SampleRawModel& model : models)
            gl.draw(model.mesh, model.world, view_proj, model.diffuse);
        glFinish();
    };
    for (int i = 0; i < sample_warm_up_frames; ++i)
        draw();
    state.counters["drawn_pixels"] = bench::sample_drawn_pixels();
    if (!gl.ready())
        state.SkipWithError("the raw GL loop did not draw");

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        draw();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = double(state.iterations()) / seconds;
    state.counters["fps"] = fps;
    sample_rates["raw"] = fps;
    // The ratios as counters too, when the engine's frames ran before in this run.
    if (sample_rates.count("engine_finished"))
        state.counters["engine_over_raw"] = sample_rates["engine_finished"] / fps;
    if (sample_rates.count("threaded") && sample_rates.count("unthreaded"))
        state.counters["threaded_over_unthreaded"] = sample_rates["threaded"] / sample_rates["unthreaded"];
}

void sample_print_ratio(const char* what, const char* numerator, const char* denominator) {
    if (sample_rates.count(numerator) && sample_rates.count(denominator) && sample_rates[denominator] > 0)
        std::printf("%s: %.2f (%.1f vs %.1f frames per second)\n", what,
                    sample_rates[numerator] / sample_rates[denominator], sample_rates[numerator],
                    sample_rates[denominator]);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Each benchmark starts one game, so each runs once for a fixed number of frames.
    const int frames = sample_timed_frames();
    benchmark::RegisterBenchmark("BM_SampleSceneFrame", BM_SampleSceneFrame)
        ->ArgName("threaded")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(frames)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SampleSceneFrameFinished", BM_SampleSceneFrameFinished)
        ->Iterations(frames)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RawGlSampleMeshes", BM_RawGlSampleMeshes)
        ->Iterations(frames)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    sample_print_ratio("the engine's frame (finished) over the raw GL loop", "engine_finished", "raw");
    sample_print_ratio("the threaded renderer over the main-thread renderer", "threaded", "unthreaded");
    benchmark::Shutdown();
    return 0;
}
