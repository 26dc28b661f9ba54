// Frames per second of a 1,000-crate version of the sample's level,
// headless on Mesa's llvmpipe: the sample's world module in-process with a
// forced step of 1/60 s, its ground and 1,000 crates spawned from the unit
// database in a block of 10 x 10 x 10 above it, falling and coming to rest.
// Beside it, a raw loop on the same EGL context: Bullet's stepSimulation of
// the same 1,000 boxes of 20 kg on the same ground, plus one draw call per
// crate and the ground with the sample's GLSL and the world camera's
// matrices, through the raw GL loop of the sample scene's bench. The ratio
// is printed at the end of the run and is a counter of the raw loop's line.
#include "sample_game_fixture.h"
#include "sample_raw_gl.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/maths/matrix4.h"

#include "sample_data.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int crate_side = 10;
constexpr int crate_count = crate_side * crate_side * crate_side;
// Centimetres, as the world counts: crates 110 cm apart, the lowest bottoms
// two metres above the ground, as in the sample's level.
constexpr float crate_spacing = 110.0f;
constexpr float crate_lowest_centre = 250.0f;
constexpr float crate_mass = 20.0f;
constexpr int warm_up_frames = 5;

int timed_frames() { return std::getenv("KVL_BENCH_SMOKE") ? 3 : 300; }

btVector3 crate_place(int i) {
    const int x = i % crate_side, y = (i / crate_side) % crate_side, z = i / (crate_side * crate_side);
    const float middle = 0.5f * float(crate_side - 1);
    return {(float(x) - middle) * crate_spacing, (float(y) - middle) * crate_spacing,
            crate_lowest_centre + float(z) * crate_spacing};
}

// The sample's world module with the crates instead of its level.
std::string crate_world_program() {
    std::string spawns;
    char line[160];
    for (int i = 0; i < crate_count; ++i) {
        const btVector3 at = crate_place(i);
        std::snprintf(line, sizeof line, "    spawn(%.1f, %.1f, %.1f)\n", double(at.x()), double(at.y()),
                      double(at.z()));
        spawns += line;
    }
    return R"lua(local sample_world = require("sample_world")
local function spawn(x, y, z)
    sample_world.units[#sample_world.units + 1] = World:spawn_unit("crate", Vector3(x, y, z), Rotation())
end
function init()
    Application:set_forced_timestep(1 / 60)
    World:load(sample_world.world_file)
    sample_world.units = {World:spawn_unit("ground", Vector3(0, 0, 0), Rotation())}
)lua" + spawns +
           R"lua(    sample_world.colour_units()
    sample_world.view()
end
function update(time, delta) end
function render() sample_world.render() end
)lua";
}

std::map<std::string, double> world_rates;

// The engine's frames, each finished by GL as the raw loop's are.
void BM_ThousandCrateWorldFrame(benchmark::State& state) {
    bench::SampleGame game(false, crate_world_program());
    Application& application = *game.application;
    const std::vector<double> units =
        bench::sample_lua_numbers(application, "return #require(\"sample_world\").units", 1);
    if (units.empty() || units[0] != crate_count + 1) {
        state.SkipWithError("the world did not spawn its crates");
        return;
    }
    const double fps = bench::sample_frames_per_second(state, application, warm_up_frames, [] { glFinish(); });
    state.counters["drawn_pixels"] = bench::sample_drawn_pixels();
    world_rates["engine"] = fps;
}

// The same boxes in a Bullet world of its own, stepped once a frame by the
// frame's length as the physics layer steps.
struct RawCrates {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape ground_shape{btVector3(kvl_test::sample_ground_half_side, kvl_test::sample_ground_half_side, 1.0f)};
    btBoxShape crate_shape{btVector3(kvl_test::sample_crate_half_side, kvl_test::sample_crate_half_side,
                                     kvl_test::sample_crate_half_side)};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    RawCrates() {
        world.setGravity(btVector3(0, 0, -981.0f));
        add(0.0f, ground_shape, btVector3(0, 0, -1.0f));
        for (int i = 0; i < crate_count; ++i)
            add(crate_mass, crate_shape, crate_place(i));
    }
    ~RawCrates() {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    void add(float mass, btBoxShape& shape, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape.calculateLocalInertia(mass, inertia);
        motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), &shape, inertia);
        info.m_friction = 0.8f;
        info.m_restitution = 0.0f;
        info.m_linearDamping = mass > 0.0f ? 0.05f : 0.0f;
        info.m_angularDamping = mass > 0.0f ? 0.1f : 0.0f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    }
    // The crate's placement as the row-vector matrix the shader takes.
    kvl::Matrix4 matrix(size_t body) const {
        btTransform transform;
        motions[body]->getWorldTransform(transform);
        const btMatrix3x3& basis = transform.getBasis();
        kvl::Matrix4 m = kvl::Matrix4::identity();
        for (int axis = 0; axis < 3; ++axis)
            for (int c = 0; c < 3; ++c)
                m.m[axis][c] = float(basis[c][axis]);
        for (int c = 0; c < 3; ++c)
            m.m[3][c] = float(transform.getOrigin()[c]);
        return m;
    }
};

void BM_RawBulletAndGlCrates(benchmark::State& state) {
    bench::SampleGame game(false, crate_world_program());
    Application& application = *game.application;
    for (int i = 0; i < warm_up_frames; ++i)
        bench::sample_frame(application);
    // The engine's context is current on this thread from here on.
    kvl::Camera* camera = bench::sample_lua_camera(application, "require(\"sample_world\").camera");
    const std::vector<double> light = bench::sample_lua_numbers(
        application,
        "local w, s = require(\"sample_world\"), require(\"sample_scene\") local c = w.sun:final_color() "
        "local l = s.light_direction "
        "return c.x, c.y, c.z, l.x, l.y, l.z, s.clear_color.x, s.clear_color.y, s.clear_color.z, "
        "s.diffuse.red.x, s.diffuse.red.y, s.diffuse.red.z, s.diffuse.ground.x, s.diffuse.ground.y, "
        "s.diffuse.ground.z",
        15);
    bench::SampleRawGl gl;
    if (!camera || light.size() != 15 || gl.width <= 0 || gl.height <= 0) {
        state.SkipWithError("the crate world lacks its camera, its light or a viewport");
        return;
    }
    const bench::SampleRawMesh crate_mesh =
        gl.upload(kvl_test::scene_mesh_data(kvl_test::SceneShape::CUBE, kvl_test::sample_crate_half_side));
    const bench::SampleRawMesh ground_mesh =
        gl.upload(kvl_test::scene_mesh_data(kvl_test::SceneShape::PLANE, kvl_test::sample_ground_half_side));
    const float red[4] = {float(light[9] / 255), float(light[10] / 255), float(light[11] / 255), 1.0f};
    const float green[4] = {float(light[12] / 255), float(light[13] / 255), float(light[14] / 255), 1.0f};
    const kvl::Matrix4 view_proj = camera->view_matrix() * camera->projection_matrix();
    RawCrates crates;

    auto frame = [&] {
        crates.world.stepSimulation(1.0f / 60.0f, 0, 1.0f / 60.0f);
        gl.begin(light);
        gl.draw(ground_mesh, kvl::Matrix4::identity(), view_proj, green);
        for (size_t body = 1; body < crates.bodies.size(); ++body)
            gl.draw(crate_mesh, crates.matrix(body), view_proj, red);
        glFinish();
    };
    for (int i = 0; i < warm_up_frames; ++i)
        frame();
    state.counters["drawn_pixels"] = bench::sample_drawn_pixels();
    if (!gl.ready())
        state.SkipWithError("the raw GL loop did not draw");

    const double fps = bench::sample_timed_frames(state, frame);
    world_rates["raw"] = fps;
    if (world_rates.count("engine"))
        state.counters["engine_over_raw"] = world_rates["engine"] / fps;
}

} // namespace

int main(int argc, char** argv) {
    return bench::run_one_game_benchmarks(
        argc, argv,
        {{"BM_ThousandCrateWorldFrame", BM_ThousandCrateWorldFrame}, {"BM_RawBulletAndGlCrates", BM_RawBulletAndGlCrates}},
        timed_frames(), [] {
            if (world_rates.count("engine") && world_rates.count("raw") && world_rates["raw"] > 0)
                std::printf("the 1,000-crate world's frame over raw Bullet and GL: %.2f (%.1f vs %.1f frames per second)\n",
                            world_rates["engine"] / world_rates["raw"], world_rates["engine"], world_rates["raw"]);
        });
}
