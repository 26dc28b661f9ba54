// Lit particles lighting the world on llvmpipe: a unit's wall 100 ahead of
// the camera draws with a shader that reads its first three light slots,
// the first as an ambient term and the other two as point lights fading to
// nothing at their range. The world's own light is a dark red sky; a lit
// particle effect in front of the wall puts a green light into the effects'
// light pool. Every pixel of the wall must be the colour worked out here from
// the scene's numbers: the idle pooled lights take no slot and the sky keeps
// the first one.
#include "../render/viewport_gl_fixture.h"
#include "../scene/korvel_file_writer.h"
#include "../scene/loader_fixture.h"
#include "effect_fixture.h"
#include "effect_shots.h"

#include "particlesystem/light_pool.h"
#include "particlesystem/operator_creators.h"
#include "particlesystem/request.h"
#include "world/world.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace effects_tng::effect_light_gl_test {
namespace {

// The wall: the unit's x-z plane, x from -30 to 30 and z from -20 to 20,
// the unit standing 100 ahead of the camera.
constexpr double depth = 100.0;
constexpr double wall_half_width = 30.0, wall_half_height = 20.0;
// The sky's colour, the particle's light and where the particle stands.
constexpr double sky_red = 0.25;
constexpr double lamp_range = 20.0;
const kvl::Vector3 lamp_at{15.0f, float(depth - 5.0), 5.0f};
constexpr int pool_size = 3;

const char* const slots_vertex = R"(#version 330 core
in vec3 in_POSITION0;
uniform mat4 view_proj_matrix;
out vec3 object_position;
void main() {
    gl_Position = view_proj_matrix * vec4(in_POSITION0, 1.0);
    object_position = in_POSITION0;
}
)";
const char* const slots_pixel = R"(#version 330 core
in vec3 object_position;
uniform vec4 light_col0;
uniform vec4 light_col1;
uniform vec3 light_pos1;
uniform vec3 light_att1;
uniform vec4 light_col2;
uniform vec3 light_pos2;
uniform vec3 light_att2;
float reach(vec3 position, vec3 attenuation) {
    return max(0.0, 1.0 - distance(object_position, position) * attenuation.z);
}
void main() {
    vec3 colour = light_col0.rgb + light_col1.rgb * reach(light_pos1, light_att1) +
                  light_col2.rgb * reach(light_pos2, light_att2);
    out_COLOR0 = vec4(colour, 1.0);
}
)";

class EffectLightGlTest : public kvl_test::FlatColourGlFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_flat_colour_render("Flat");
        write_context(R"(<script base="data/lib" exec="main"/><scene_config file="data/settings/scenes.xml"/>
            <camera_shakes cameras="data/settings/cameras.xml"/><effect_light_pool size=")" +
                      std::to_string(pool_size) + R"("/>)");
        write_start("data/shaders/default_render_templates.xml", R"(<korvel_render_system><render_templates>
            <render_template name="LitBySlots"><technique name="default"><method name="LitBySlots"/></technique></render_template>
            </render_templates></korvel_render_system>)");
        kvl_test::ShaderLibraryFile library;
        library.add_simple_shader("LitBySlots", slots_vertex, slots_pixel, "opaque");
        write_start("data/shaders/win32/default_shaders.korvel", library.bytes());
        write_start("compiled/win32/index.bdb", kvl_test::loader_compiled_index(kvl_test::loader_entry(
                                                    "material_config", "wall_config", "materials/wall.xml")));
        write_sound_files();
        write_start("materials/wall.xml",
                    R"(<materials><material name="wall" render_template="LitBySlots"/></materials>)");
        kvl_test::KorvelModel wall = kvl_test::korvel_model("wall", 6, 1, "wall");
        const double corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
            wall.positions.push_back({float(c[0] * wall_half_width), 0.0f, float(c[1] * wall_half_height)});
        write_start("units/wall.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file({"root"}, {wall})));
        write_start("data/objects/wall.xml",
                    R"(<dynamic_object><korvel file="units/wall.korvel" orientation_object="root" materials="wall_config"/>
                       <object name="root"/><object name="wall"/></dynamic_object>)");
        write_start("data/units/wall.xml", R"(<unit slot="6" object="wall.xml"/>)");
        write_program("main", "function init() end function update() end "
                              "function render() if wv then Application:render('World', wv) end end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }

    // A few frames, then the screenshot (kept under KVL_EFFECT_SHOT_DIR as
    // NAME_threaded.tga or NAME_unthreaded.tga).
    std::string shot_after_frames(const std::string& name) {
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(application->run_frame());
        const std::string bytes = screenshot(name + ".tga");
        effect_test::keep_effect_shot(bytes, name, GetParam());
        return bytes;
    }

    kvl::Camera camera;
};

// The pixel's centre through the default projection (field of view pi/4
// across, aspect 4/3) onto the wall's plane: the point's x and z.
struct WallPoint {
    double x, z;
};
WallPoint wall_point(int px, int py, int width, int height) {
    const double half = depth * std::tan(M_PI / 8.0);
    return {(2.0 * (px + 0.5) / width - 1.0) * half, (1.0 - 2.0 * (py + 0.5) / height) * half * 0.75};
}

// Compares the wall's pixels (a band of 1.5 pixels about its outline left
// out) with the sky's red plus, when lit, the particle's green fading over
// its range; outside the wall the clear colour. Counts the wall's pixels
// and the ones the particle brightened.
struct WallCount {
    uint32_t wall = 0, wrong = 0, brightened = 0, outside_wrong = 0;
};
WallCount compare_wall(const kvl_test::ScreenshotPixels& shot, bool lit) {
    WallCount n;
    const double pixels_per_unit = shot.width / (2.0 * depth * std::tan(M_PI / 8.0));
    const double band = 1.5 / pixels_per_unit;
    for (int py = 0; py < shot.height; ++py)
        for (int px = 0; px < shot.width; ++px) {
            const WallPoint p = wall_point(px, py, shot.width, shot.height);
            const double out = std::max(std::fabs(p.x) - wall_half_width, std::fabs(p.z) - wall_half_height);
            if (std::fabs(out) <= band)
                continue;
            if (out > 0.0) {
                n.outside_wrong += !shot.near(px, py, kvl_test::viewport_gl_clear);
                continue;
            }
            ++n.wall;
            // The light's place from the wall's own origin: 5 in front of it.
            const double dx = p.x - lamp_at.x, dy = depth - lamp_at.y, dz = p.z - lamp_at.z;
            const double green = lit ? std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy + dz * dz) / lamp_range) : 0.0;
            const int expected[3] = {int(std::lround(sky_red * 255.0)), int(std::lround(green * 255.0)), 0};
            n.wrong += !shot.near(px, py, expected);
            n.brightened += expected[1] > 0;
        }
    return n;
}

// The pooled lights in the world's light set, in its order: whether each is
// on.
std::vector<bool> pooled_lights_on(World& world) {
    std::vector<bool> on;
    EffectManager& effects = world.effect_manager();
    for (kvl::Light* light : world.lights().lights())
        for (int s = 0; s < 2; ++s)
            for (size_t i = 0; i < effects.set(s).light_pool().size(); ++i)
                if (&effects.set(s).light_pool().light(i) == light)
                    on.push_back(light->enabled());
    return on;
}

TEST_P(EffectLightGlTest, ALitParticleBrightensTheWallNearItAndIdlePooledLightsChangeNothing) {
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "wv = Application:create_world_viewport(0, 0, 1, 1) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) "
                  "sky = World:create_light('omni') sky:set_color(Vector3(" +
                      std::to_string(sky_red) +
                      ", 0, 0)) "
                      "u = World:spawn_unit('wall', Vector3(0, " +
                      std::to_string(depth) + ", 0), Rotation()) return u ~= nil"),
              "true");
    World* world = application->world();
    ASSERT_NE(world, nullptr);
    // The sky came after the pools and still stands ahead of their lights.
    ASSERT_EQ(world->lights().lights().size(), size_t(1 + 2 * pool_size));
    EXPECT_EQ(world->lights().lights().front()->color().x, float(sky_red));

    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(shot_after_frames("pool_idle")));
    WallCount idle = compare_wall(shot, false);
    EXPECT_GT(idle.wall, 5000u);
    EXPECT_EQ(idle.wrong, 0u) << "the idle pooled lights change nothing";
    EXPECT_EQ(idle.outside_wrong, 0u);

    EffectManager& effects = world->effect_manager();
    effects.set_operator_creators(default_operator_creators());
    effects.load_effect_node(
        parse_node(R"(<effect><atom lifetime="-1" min_size="1" max_size="1" cull_policy="update_render">)"
                   R"(<initializerstack><boxrandomposition min="0 0 0" max="0 0 0" relative="effect"/>)"
                   R"(<boxrandomvelocity min="0 0 0" max="0 0 0" relative="world"/>)"
                   R"(</initializerstack><simulatorstack><velocityintegrator channel="world"/></simulatorstack>)"
                   R"(<visualizerstack><light specular="false" shadow_caster="false" per_particle_age="false" )"
                   R"(color_input="constant" color="0.0 1.0 0.0" multiplier_input="constant" multiplier="1" )"
                   R"(far_range_input="constant" far_range=")" +
                   std::to_string(lamp_range) + R"("/></visualizerstack></atom></effect>)"),
        kvl::idstring("lamp"), false);
    const int32_t id = effects.spawn(kvl::idstring("lamp"), lamp_at, kvl::GQuat(), {}, nullptr, 1.0f, true);
    ASSERT_NE(id, -1);
    ASSERT_TRUE(shot.read(shot_after_frames("pool_lit")));
    // One pooled light on, behind idle ones: the slots pass over those.
    const std::vector<bool> on = pooled_lights_on(*world);
    ASSERT_EQ(on.size(), size_t(2 * pool_size));
    EXPECT_EQ(std::count(on.begin(), on.end(), true), 1);
    EXPECT_FALSE(on.front()) << "an idle pooled light comes before the lit one";
    const WallCount lit = compare_wall(shot, true);
    EXPECT_EQ(lit.wall, idle.wall);
    EXPECT_EQ(lit.wrong, 0u);
    EXPECT_GT(lit.brightened, 1000u);
    EXPECT_EQ(lit.outside_wrong, 0u);

    // Gone with its particle: the wall is as before.
    Request kill;
    kill.kind = Request::KILL;
    kill.id = id;
    effects.post(kill);
    ASSERT_TRUE(shot.read(shot_after_frames("pool_after")));
    const WallCount after = compare_wall(shot, false);
    EXPECT_EQ(after.wrong, 0u);
    EXPECT_EQ(after.outside_wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Renderer, EffectLightGlTest, ::testing::Values(false, true),
                         kvl_test::viewport_gl_renderer_name);

} // namespace
} // namespace effects_tng::effect_light_gl_test
