// Particles that move and are drawn by a running game on llvmpipe, with the
// engine's own operators: box-random initializers give them a place and a
// colour, the acceleration and integration simulators move them, the
// billboard visualizer hands them to the World's render. One effect falls
// under a constant acceleration; a second one drifts sideways under a
// variable acceleration set by request after it spawned. The screenshot's
// pixels of each colour must lie inside the box the particles can reach in
// the frames run, projected by the camera, and out of the box they started
// in.
#include "../render/viewport_gl_fixture.h"
#include "effect_fixture.h"

#include "particlesystem/operator_creators.h"

#include "world/world.h"

#include "korvelx/scene/camera.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace effects_tng::effect_test {
// Named, not anonymous: the unity build may join this file with the other
// drawn-effects test, whose colours have the same names.
namespace moving_particles_gl {

class MovingParticlesGlTest : public kvl_test::ViewportGlFixture {
protected:
    kvl::Camera camera;
};

constexpr int green[3] = {0, 255, 0};
constexpr int blue[3] = {0, 0, 255};

// Eight particles in the start box (effect frame), still at first, in one
// colour, accelerated by the given simulator element, drawn as squares of a
// half by a half.
std::string moving_effect(const char* box_min, const char* box_max, const char* rgb, const std::string& simulator) {
    return std::string(R"(<effect><atom name="a" lifetime="-1" min_size="8" max_size="8" cull_policy="update_render">)"
                       R"(<initializerstack><boxrandomposition min=")") +
           box_min + R"(" max=")" + box_max + R"(" relative="effect"/>)" +
           R"(<boxrandomvelocity min="0 0 0" max="0 0 0" relative="world"/>)" + R"(<boxrandomcolor min=")" + rgb +
           R"(" max=")" + rgb + R"("/></initializerstack><simulatorstack>)" + simulator +
           R"(<velocityintegrator channel="world"/></simulatorstack>)" +
           R"(<visualizerstack><billboard texture="white" render_template="LineObject" size_input="constant" )"
           R"(size="0.5" color_input="channel" opacity_input="constant" opacity="255" rotation_input="constant" )"
           R"(rotation="0" uv_size="1" uv_offset_input="constant" uv_offset="0"/></visualizerstack></atom></effect>)";
}

TEST_P(MovingParticlesGlTest, FallingAndDriftingParticlesAreDrawnWhereTheyMoved) {
    // The camera stands at y = -10 looking along +y; the effects spawn 20
    // ahead of it.
    camera.set_position(kvl::Vector3(0.0f, -10.0f, 0.0f));
    camera.update_world_transform();
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    // 30 frames of 1/30 s each.
    ASSERT_EQ(run("Application:set_forced_timestep(1 / 30) "
                  "Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "wv = Application:create_world_viewport(0, 0, 1, 1) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return wv ~= nil"),
              "true");
    World* world = application->world();
    ASSERT_NE(world, nullptr);
    EffectManager& effects = world->effect_manager();
    // The engine's own operators, whatever an earlier test gave the manager.
    effects.set_operator_creators(default_operator_creators());
    effects.load_effect_node(parse_node(moving_effect("-1 0 2", "1 0 3", "0 255 0",
                                                      R"(<constantacceleration acceleration="0 0 -4" )"
                                                      R"(relative="world"/>)")),
                             kvl::idstring("fall"), false);
    effects.load_effect_node(parse_node(moving_effect("-0.5 0 -3", "0.5 0 -2", "0 0 255",
                                                      R"(<variableacceleration name="push" relative="world"/>)")),
                             kvl::idstring("drift"), false);
    ASSERT_NE(effects.spawn(kvl::idstring("fall"), kvl::Vector3(0, 10, 0), kvl::GQuat(), {}, nullptr, 1.0f, true),
              -1);
    const int32_t drift =
        effects.spawn(kvl::idstring("drift"), kvl::Vector3(0, 10, 0), kvl::GQuat(), {}, nullptr, 1.0f, true);
    ASSERT_NE(drift, -1);
    Request push;
    push.kind = Request::SET_SIMULATOR_VAR_ALL;
    push.id = drift;
    push.simulator_name = kvl::idstring("push");
    push.variable_name = kvl::idstring("acceleration");
    push.value_type = VALUE_VEC4;
    push.vec4_value = {4.0f, 0.0f, 0.0f, 0.0f};
    effects.post(push);
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(application->run_frame());

    const std::string bytes = screenshot("moving.tga");
    if (const char* keep = std::getenv("KVL_EFFECT_SHOT_DIR"))
        std::ofstream(std::string(keep) + "/moving_" + (GetParam() ? "threaded" : "unthreaded") + ".tga",
                      std::ios::binary)
            << bytes;
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(bytes));

    // Accelerated by 4 for T seconds, a particle has moved 2 T². Frames
    // drawn lag the frames run by at most a few, so T lies between 0.6 and
    // 1.1 s: moved between 0.72 and 2.42. Squares reach 0.25 beyond their
    // centres; one pixel of rounding beyond that.
    const double near_move = 0.72, far_move = 2.42, half = 0.25;
    struct Expected {
        const char* name;
        const int (&rgb)[3];
        double x0, x1, z0, z1;
    };
    const Expected expected[] = {
        {"falling", green, -1.0, 1.0, 2.0 - far_move, 3.0 - near_move},
        {"drifting", blue, -0.5 + near_move, 0.5 + far_move, -3.0, -2.0},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const double left = shot.px(ndc_x(e.x0 - half, 20.0)) - 1, right = shot.px(ndc_x(e.x1 + half, 20.0)) + 1;
        const double top = shot.py(ndc_z(e.z1 + half, 20.0)) - 1, bottom = shot.py(ndc_z(e.z0 - half, 20.0)) + 1;
        uint32_t inside = 0, outside = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                if (shot.near(x, y, e.rgb)) {
                    if (x >= left && x <= right && y >= top && y <= bottom)
                        ++inside;
                    else
                        ++outside;
                }
        // Eight squares of about (0.5 / 20 / tan(pi/8) / 2 × width)² pixels,
        // some of them overlapping.
        EXPECT_GT(inside, 20u);
        EXPECT_EQ(outside, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Renderer, MovingParticlesGlTest, ::testing::Values(false, true),
                         kvl_test::viewport_gl_renderer_name);

} // namespace moving_particles_gl
} // namespace effects_tng::effect_test
