// Frame time of the sample's world with 200 and with 1,000 walkers (10 in
// the smoke pass),
// headless on Mesa's llvmpipe: the sample's world module in-process with a
// forced step of 1/60 s, its ground and the walkers spawned from the unit
// database in a grid, each animated by its own state machine weighing idle
// against walk at three quarters of its top speed. Beside it, a plain loop
// on the same EGL context poses the same skinned meshes from the walker's
// animation keys (glm mix and slerp between keys, then between idle and
// walk, then down the bones) and draws them and the ground with the
// sample's GLSL and the world camera's matrices through the raw GL loop of
// the sample scene's bench. The engine's line fails unless every walker's
// machine moved on and called back footsteps. The ratio of the frame times
// (each side's median over the repetitions) is printed for each number of
// walkers at the end of the run and is a counter of the plain loop's line.
#include "sample_game_fixture.h"
#include "sample_raw_gl.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/maths/matrix4.h"

#include "sample_data.h"
#include "sample_walker_data.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int warm_up_frames = 5;
constexpr float step = 1.0f / 60.0f;
// Of the walk against idle: the walker at three quarters of its top speed.
constexpr float walk_weight = 0.75f;
constexpr int grid_columns = 20;
// Centimetres between neighbours of the grid: the walker stands 20 cm wide.
constexpr float grid_spacing = 60.0f;

bool smoke() { return std::getenv("KVL_BENCH_SMOKE") != nullptr; }
// The benchmark's argument; the smoke pass runs 10.
int walker_count(const benchmark::State& state) { return smoke() ? 10 : int(state.range(0)); }
// About a minute of the plain loop's frames either way.
int timed_frames(int walkers) { return smoke() ? 3 : walkers > 200 ? 100 : 300; }

glm::vec3 walker_place(int count, int i) {
    const int rows = (count + grid_columns - 1) / grid_columns;
    return {(float(i % grid_columns) - 0.5f * float(grid_columns - 1)) * grid_spacing,
            (float(i / grid_columns) - 0.5f * float(rows - 1)) * grid_spacing, 0.0f};
}

// The sample's world module with the walkers instead of its level.
std::string walker_world_program(int count) {
    std::string spawns;
    char line[160];
    for (int i = 0; i < count; ++i) {
        const glm::vec3 at = walker_place(count, i);
        std::snprintf(line, sizeof line, "    spawn(%.1f, %.1f)\n", double(at.x), double(at.y));
        spawns += line;
    }
    return R"lua(local sample_world = require("sample_world")
walkers, steps = {}, {}
-- Each walk's footstep trigger calls back, as it calls the sample's walker:
-- the walker's own count goes up.
local function spawn(x, y)
    local unit = World:spawn_unit("walker", Vector3(x, y, 0), Rotation())
    local n = #walkers + 1
    walkers[n], steps[n] = unit, 0
    unit:animation_state_machine():set_callback_object({ footstep = function() steps[n] = steps[n] + 1 end })
end
function init()
    Application:set_forced_timestep(1 / 60)
    World:load(sample_world.world_file)
    sample_world.units = {World:spawn_unit("ground", Vector3(0, 0, 0), Rotation())}
)lua" + spawns +
           R"lua(    sample_world.colour_units()
    sample_world.view()
end
-- The weights every frame, as the sample's walker sets them: a state takes
-- its own values when it starts.
function update(time, delta)
    for _, unit in ipairs(walkers) do
        local machine = unit:animation_state_machine()
        machine:set_parameter("move", "walk_weight", )lua" +
           std::to_string(walk_weight) + R"lua()
        machine:set_parameter("move", "idle_weight", )lua" +
           std::to_string(1.0f - walk_weight) + R"lua()
    end
end
function render() sample_world.render() end
)lua";
}

// The walkers, the footsteps their machines called back so far, the walkers
// none came from yet and the walkers whose "base" segment has not moved on.
const char* const walkers_and_steps =
    "local all, idle, still = 0, 0, 0 "
    "for n, unit in ipairs(walkers) do all = all + steps[n] "
    "if steps[n] == 0 then idle = idle + 1 end "
    "if unit:animation_state_machine():segment_real_time(\"base\") <= 0 then still = still + 1 end end "
    "return #walkers, all, idle, still";

// The sun's colour and direction, the clear colour, then the diffuse
// colours of the ground and of the walker's body, as the running sample has
// them.
const char* const light_and_colours =
    "local w, s = require(\"sample_world\"), require(\"sample_scene\") local c = w.sun:final_color() "
    "local l, b = s.light_direction, require(\"sample_walker\").colours.walker_body "
    "return c.x, c.y, c.z, l.x, l.y, l.z, s.clear_color.x, s.clear_color.y, s.clear_color.z, "
    "s.diffuse.ground.x, s.diffuse.ground.y, s.diffuse.ground.z, b.x, b.y, b.z";

// Each side's frames per second by the number of walkers, one a repetition.
std::map<std::pair<std::string, int>, std::vector<double>> frame_rates;

// The middle of a side's repetitions: one slow run on a shared machine does
// not move it.
double median_rate(const std::string& side, int walkers) {
    std::vector<double> rates = frame_rates[{side, walkers}];
    if (rates.empty())
        return 0.0;
    std::sort(rates.begin(), rates.end());
    const size_t middle = rates.size() / 2;
    return rates.size() % 2 ? rates[middle] : 0.5 * (rates[middle - 1] + rates[middle]);
}

// The engine's frames, each finished by GL as the plain loop's are.
void BM_SampleWalkersFrame(benchmark::State& state) {
    const int count = walker_count(state);
    bench::SampleGame game(false, walker_world_program(count));
    Application& application = *game.application;
    const double fps = bench::sample_frames_per_second(state, application, warm_up_frames, [] { glFinish(); });
    state.counters["drawn_pixels"] = bench::sample_drawn_pixels();
    // The machines ran: every walker's segment moved on and each walk's
    // trigger called back. The smoke pass's few frames come before the first
    // footstep; it runs on, untimed, for up to two of the walk's cycles.
    std::vector<double> walkers = bench::sample_lua_numbers(application, walkers_and_steps, 4);
    for (int extra = 0; extra < 120 && walkers.size() == 4 && walkers[2] > 0; ++extra) {
        bench::sample_frame(application);
        walkers = bench::sample_lua_numbers(application, walkers_and_steps, 4);
    }
    if (walkers.size() != 4 || walkers[0] != count) {
        state.SkipWithError("the walkers were not spawned");
        return;
    }
    state.counters["walkers"] = walkers[0];
    state.counters["footsteps"] = walkers[1];
    if (walkers[3] > 0 || walkers[2] > 0) {
        std::fprintf(stderr, "%.0f of %.0f walkers did not animate: %.0f with a segment time of 0, %.0f without a footstep\n",
                     std::max(walkers[2], walkers[3]), walkers[0], walkers[3], walkers[2]);
        state.SkipWithError("the walkers' state machines did not animate them");
        return;
    }
    frame_rates[{"engine", count}].push_back(fps);
}

glm::vec3 as_glm(const kvl::Vector3& v) { return {v.x, v.y, v.z}; }
glm::quat as_glm(const kvl::GQuat& q) { return {q.w, q.x, q.y, q.z}; }

// The key at or before `time` and how far `time` is towards the next one.
template <class Value>
std::pair<size_t, float> key_before(const std::vector<std::pair<float, Value>>& keys, float time) {
    size_t k = 0;
    while (k + 2 < keys.size() && keys[k + 1].first <= time)
        ++k;
    if (k + 1 >= keys.size())
        return {k, 0.0f};
    return {k, glm::clamp((time - keys[k].first) / (keys[k + 1].first - keys[k].first), 0.0f, 1.0f)};
}

// A bone's keys at `time`: between the keys on either side of it.
glm::vec3 position_at(const std::vector<std::pair<float, kvl::Vector3>>& keys, float time) {
    const auto [k, t] = key_before(keys, time);
    return k + 1 < keys.size() ? glm::mix(as_glm(keys[k].second), as_glm(keys[k + 1].second), t)
                               : as_glm(keys[k].second);
}

glm::quat rotation_at(const std::vector<std::pair<float, kvl::GQuat>>& keys, float time) {
    const auto [k, t] = key_before(keys, time);
    return k + 1 < keys.size() ? glm::slerp(as_glm(keys[k].second), as_glm(keys[k + 1].second), t)
                               : as_glm(keys[k].second);
}

// The walker's skeleton and meshes, each mesh hung from a bone.
struct PlainWalker {
    std::vector<kvl_test::SceneNode> bones = kvl_test::sample_walker_bones();
    std::vector<animation_test::BoneKeys> idle = kvl_test::sample_walker_idle_keys();
    std::vector<animation_test::BoneKeys> walk = kvl_test::sample_walker_walk_keys();
    std::vector<int> parents;
    std::vector<int> mesh_bones;
    kvl_test::SceneObjects objects = kvl_test::sample_walker_objects();
    std::vector<glm::mat4> world;

    PlainWalker() {
        const auto index_of = [&](const std::string& name) {
            for (size_t b = 0; b < bones.size(); ++b)
                if (bones[b].name == name)
                    return int(b);
            return -1;
        };
        for (const kvl_test::SceneNode& bone : bones)
            parents.push_back(bone.parent.empty() ? -1 : index_of(bone.parent));
        for (const kvl_test::SceneMesh& mesh : objects.meshes)
            mesh_bones.push_back(index_of(mesh.parent));
        world.resize(bones.size());
    }
    bool ready() const {
        if (idle.size() != bones.size() || walk.size() != bones.size())
            return false;
        for (int bone : mesh_bones)
            if (bone < 0)
                return false;
        return true;
    }
    // Every bone's world matrix for a walker standing at `place`, `time`
    // seconds into both loops.
    void pose(const glm::vec3& place, float time) {
        const float idle_time = std::fmod(time, kvl_test::sample_walker_idle_length);
        const float walk_time = std::fmod(time, kvl_test::sample_walker_walk_length);
        for (size_t b = 0; b < bones.size(); ++b) {
            const glm::vec3 at = glm::mix(position_at(idle[b].positions, idle_time),
                                          position_at(walk[b].positions, walk_time), walk_weight);
            const glm::quat turn = glm::slerp(rotation_at(idle[b].rotations, idle_time),
                                              rotation_at(walk[b].rotations, walk_time), walk_weight);
            const glm::mat4 local = glm::translate(glm::mat4(1.0f), at) * glm::mat4_cast(turn);
            world[b] = (parents[b] < 0 ? glm::translate(glm::mat4(1.0f), place) : world[size_t(parents[b])]) * local;
        }
    }
    // The mesh's matrix as the row-vector matrix the shader takes: glm's
    // column-major columns are its rows.
    kvl::Matrix4 mesh_matrix(size_t mesh) const {
        const glm::mat4 m = glm::translate(world[size_t(mesh_bones[mesh])], as_glm(objects.meshes[mesh].position));
        kvl::Matrix4 out = kvl::Matrix4::identity();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out.m[r][c] = m[r][c];
        return out;
    }
};

void BM_PlainPosedWalkers(benchmark::State& state) {
    const int count = walker_count(state);
    bench::SampleGame game(false, walker_world_program(count));
    Application& application = *game.application;
    for (int i = 0; i < warm_up_frames; ++i)
        bench::sample_frame(application);
    // The engine's context is current on this thread from here on.
    kvl::Camera* camera = bench::sample_lua_camera(application, "require(\"sample_world\").camera");
    const std::vector<double> light = bench::sample_lua_numbers(application, light_and_colours, 15);
    bench::SampleRawGl gl;
    PlainWalker walker;
    if (!camera || light.size() != 15 || gl.width <= 0 || gl.height <= 0 || !walker.ready()) {
        state.SkipWithError("the walker world lacks its camera, its light or a viewport, or the walker its bones");
        return;
    }
    std::vector<bench::SampleRawMesh> meshes;
    for (const kvl_test::SceneMesh& mesh : walker.objects.meshes)
        meshes.push_back(gl.upload(kvl_test::scene_mesh_data(mesh.shape, mesh.size)));
    const bench::SampleRawMesh ground_mesh =
        gl.upload(kvl_test::scene_mesh_data(kvl_test::SceneShape::PLANE, kvl_test::sample_ground_half_side));
    const float ground[4] = {float(light[9] / 255), float(light[10] / 255), float(light[11] / 255), 1.0f};
    const float body[4] = {float(light[12] / 255), float(light[13] / 255), float(light[14] / 255), 1.0f};
    const kvl::Matrix4 view_proj = camera->view_matrix() * camera->projection_matrix();
    std::vector<glm::vec3> places;
    for (int i = 0; i < count; ++i)
        places.push_back(walker_place(count, i));

    float time = 0.0f;
    auto frame = [&] {
        time += step;
        gl.begin(light);
        gl.draw(ground_mesh, kvl::Matrix4::identity(), view_proj, ground);
        for (const glm::vec3& place : places) {
            walker.pose(place, time);
            for (size_t mesh = 0; mesh < meshes.size(); ++mesh)
                gl.draw(meshes[mesh], walker.mesh_matrix(mesh), view_proj, body);
        }
        glFinish();
    };
    for (int i = 0; i < warm_up_frames; ++i)
        frame();
    state.counters["drawn_pixels"] = bench::sample_drawn_pixels();
    if (!gl.ready())
        state.SkipWithError("the plain loop did not draw");

    const double fps = bench::sample_timed_frames(state, frame);
    frame_rates[{"plain", count}].push_back(fps);
    if (median_rate("engine", count) > 0)
        state.counters["engine_over_plain"] = fps / median_rate("engine", count);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Each number of walkers: the engine's frames, then the plain loop's.
    const std::vector<int> counts = smoke() ? std::vector<int>{10} : std::vector<int>{200, 1000};
    for (int count : counts) {
        bench::register_one_game_run("BM_SampleWalkersFrame", BM_SampleWalkersFrame, timed_frames(count))->Arg(count);
        bench::register_one_game_run("BM_PlainPosedWalkers", BM_PlainPosedWalkers, timed_frames(count))->Arg(count);
    }
    benchmark::RunSpecifiedBenchmarks();
    for (int count : counts) {
        const double engine = median_rate("engine", count), plain = median_rate("plain", count);
        if (engine > 0 && plain > 0)
            std::printf("the sample's frame with %d walkers over the plain posing loop's: %.2f (%.2f ms vs %.2f ms, "
                        "the medians of %zu and %zu runs)\n",
                        count, plain / engine, 1000.0 / engine, 1000.0 / plain, frame_rates[{"engine", count}].size(),
                        frame_rates[{"plain", count}].size());
    }
    benchmark::Shutdown();
    return 0;
}
