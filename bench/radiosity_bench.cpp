// Patches per second of the radiosity generator on llvmpipe: a floor of
// 14 x 14 patches under an emitting cube, each patch's hemicube drawn,
// reduced to its 1 x 1 average and read back, at view resolutions 16, 64 and
// 256. Beside it the three steps alone, through the same device: the bare
// draw of one patch's view and the reduction of a view already drawn, each
// followed by the read-back of the 1 x 1 average (which waits for the
// device), and that read-back alone. Wall-clock rates: llvmpipe draws on
// threads of its own. Its threads are fixed when its context is made: run
// once with LP_NUM_THREADS=1 and once without (the "llvmpipe_threads"
// counter says which; 0 is llvmpipe's default).
#include "bench_game_fixture.h"

#include "../engine/application/tests/culling/radiosity/radiosity_gl_shaders.h"
#include "scene_objects_file.h"

#include "culling/radiosity/radiosity_generator.h"
#include "culling/radiosity/radiosity_renderers.h"
#include "render/render_interface.h"

#include "korvelx/render/render_device.h"
#include "korvelx/render/render_target.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/binding/reference_cast.h"

#include "lua.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const radiosity_bench_effects = R"(<texture_generator>
  <filters>
    <filter name="reduce">
      <render_template name="radiosity_filter"/>
      <sample x_offset="-0.25" y_offset="-0.25" weight="0.25"/><sample x_offset="0.25" y_offset="-0.25" weight="0.25"/>
      <sample x_offset="-0.25" y_offset="0.25" weight="0.25"/><sample x_offset="0.25" y_offset="0.25" weight="0.25"/>
    </filter>
  </filters>
  <effect name="accumulator"><texture_filter src="source" filter="reduce" src_respect_viewport="false" dst_respect_viewport="false"/></effect>
</texture_generator>)";

std::string radiosity_bench_objects() {
    kvl_test::SceneObjects objects;
    objects.materials = {{"surface"}};
    kvl_test::SceneMesh floor{"floor", kvl_test::SceneShape::PLANE, 40.0f, {0, 0, 0}, 0};
    // The floor's uvs within a margin of 1/16: 14 x 14 texels of 16 x 16 covered.
    floor.uvs = {0.0625f, -0.0625f, 0.9375f, -0.0625f, 0.9375f, -0.9375f, 0.0625f, -0.9375f};
    objects.meshes = {floor, {"lamp", kvl_test::SceneShape::CUBE, 10.0f, {10, 5, 40}, 0}};
    return kvl_test::write_scene_objects(objects);
}

// The game with the scene loaded, the generator with its receivers, patches
// and accumulator; made once for the run.
struct RadiosityScene {
    std::unique_ptr<bench::StartedGame> game;
    std::unique_ptr<RadiosityGenerator> generator;

    static bench::GameFiles files() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            unsetenv(name);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        return {
            .folder_prefix = "kvl_radiosity_bench_",
            .scenes = R"(<scenes><world layer_setup="DEFAULT"/>
                <scene name="Sample" type="scene" layer_setup="DEFAULT"/></scenes>)",
            .main_script = "function init() Sample:load('data/scenes/radiosity.xml') end\n"
                           "function update() end function render() end\n",
            .failure = "the radiosity game did not start",
            .extra_files = {{"data/shaders/default_render_templates.xml", kvl_test::radiosity_templates},
                            {"data/shaders/win32/default_shaders.korvel", kvl_test::radiosity_shader_library()},
                            {"data/objects/radiosity.korvel", radiosity_bench_objects()},
                            {"data/scenes/radiosity.xml",
                             R"(<scene><load_scene file="data/objects/radiosity.korvel"/></scene>)"},
                            {"data/radiosity_effects.xml", radiosity_bench_effects}},
        };
    }

    kvl::Model* model(const char* name) {
        lua_State* L = game->application->interpreter()->state();
        lua_getglobal(L, "Sample");
        lua_getfield(L, -1, "get_object");
        lua_pushvalue(L, -2);
        lua_pushstring(L, name);
        kvl::Model* found = nullptr;
        if (lua_pcall(L, 2, 1, 0) == 0)
            found = kvl::script::reference_cast<kvl::Model>(L, -1);
        lua_pop(L, 2);
        return found;
    }

    RadiosityScene() {
        game = std::make_unique<bench::StartedGame>(files());
        generator = std::make_unique<RadiosityGenerator>(game->application->render_interface());
        if (!generator->add_receiver(model("floor"), 1, 0.0f, 0.5f, 0, 16, 16, false, true, false, "", "") ||
            !generator->add_receiver(model("lamp"), 2, 1.0f, 0.25f, 0, 4, 4, false, false, false, "", ""))
            throw std::runtime_error("the receivers were refused");
        generator->load_texture_generator("data/radiosity_effects.xml");
        if (!generator->set_effect(kvl::idstring("accumulator"), kvl::idstring("accumulator")))
            throw std::runtime_error("no accumulator");
        generator->set_renderer("hemicube");
    }
    ~RadiosityScene() {
        generator.reset();
        game.reset();
    }
};

// Made on first use, for every benchmark of the run.
RadiosityScene& radiosity_scene() {
    static RadiosityScene scene;
    return scene;
}

void count_threads(benchmark::State& state) {
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.counters["llvmpipe_threads"] = threads ? std::atof(threads) : 0.0;
}

// Every patch of the floor, gathered: patches per second.
void BM_RadiosityPatches(benchmark::State& state) {
    RadiosityScene& scene = radiosity_scene();
    scene.generator->set_render_resolution(int32_t(state.range(0)));
    const auto patches = int32_t(scene.generator->patches().size());
    for (auto _ : state)
        scene.generator->render_patch(0, patches, 0);
    state.counters["patches_per_second"] =
        benchmark::Counter(double(state.iterations()) * patches, benchmark::Counter::kIsRate);
    count_threads(state);
}
BENCHMARK(BM_RadiosityPatches)->Arg(16)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

// The steps of one patch alone, the models bound as render_patch binds them.
enum class Step { DRAW, REDUCE, READ_BACK };
void radiosity_step(benchmark::State& state, Step step) {
    RadiosityScene& scene = radiosity_scene();
    RadiosityGenerator& generator = *scene.generator;
    generator.set_render_resolution(int32_t(state.range(0)));
    const RadiosityGenerator::Patch patch = generator.patches()[generator.patches().size() / 2];
    generator.bind_models(0);
    generator.on_device([&](kvl::RenderDevice& device) {
        const bool immediate = device.immediate_mode();
        device.set_immediate_mode(true);
        generator.renderer()->render(device, patch);
        for (auto _ : state) {
            device.begin_scene();
            if (step == Step::DRAW)
                generator.renderer()->render(device, patch);
            else if (step == Step::REDUCE)
                generator.gather_average(device, generator.renderer()->target());
            float average[4];
            benchmark::DoNotOptimize(device.read_texture(average, &generator.average_target()));
            device.render_layers();
        }
        device.set_render_target(0, nullptr);
        device.set_immediate_mode(immediate);
    });
    generator.unbind_models();
    state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    count_threads(state);
}
void BM_RadiosityBareDraw(benchmark::State& state) { radiosity_step(state, Step::DRAW); }
void BM_RadiosityReduction(benchmark::State& state) { radiosity_step(state, Step::REDUCE); }
void BM_RadiosityAverageReadBack(benchmark::State& state) { radiosity_step(state, Step::READ_BACK); }
BENCHMARK(BM_RadiosityBareDraw)->Arg(16)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RadiosityReduction)->Arg(16)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RadiosityAverageReadBack)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
