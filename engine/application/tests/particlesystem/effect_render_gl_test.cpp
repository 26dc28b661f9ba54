// A billboard effect drawn by a game's frames through the world's render on
// llvmpipe: the world update simulates it, the freeze hands its billboards to
// the producer, the world viewport draws them after the units. The
// screenshot is compared with a reference image drawn from the view's
// geometry by hand. With KVL_EFFECT_SHOT_DIR set, the screenshot is also
// kept there for a person to look at.
#include "../render/viewport_gl_fixture.h"
#include "frame_operators.h"

#include "world/world.h"

#include "record_bytes.h"

#include "korvelx/image/targa_image_parser.h"
#include "korvelx/scene/camera.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace effects_tng::effect_test {
namespace {

class EffectRenderGlTest : public kvl_test::ViewportGlFixture {
protected:
    kvl::Camera camera;
};

// The colour the billboard is drawn in, opaque.
constexpr int green[3] = {0, 255, 0};

TEST_P(EffectRenderGlTest, ABillboardEffectDrawsItsCameraFacingQuad) {
    // The camera stands at y = -10 and looks along +y; the quad, 4 wide and
    // 4 high, stands 20 ahead of it.
    camera.set_position(kvl::Vector3(0.0f, -10.0f, 0.0f));
    camera.update_world_transform();
    lua_State* L = application->interpreter()->state();
    camera.push(L);
    lua_setglobal(L, "cam");
    ASSERT_EQ(run("Application:set_clear_color('pair', Vector3(0.1, 0.1, 0.2)) "
                  "wv = Application:create_world_viewport(0, 0, 1, 1) "
                  "wv:director():set_camera(wv:director():make_camera(cam, 'fixed')) return wv ~= nil"),
              "true");
    World* world = application->world();
    ASSERT_NE(world, nullptr);
    EffectManager& effects = world->effect_manager();
    effects.set_operator_creators(frame_creators());
    effects.load_effect_node(parse_node("<effect>" +
                                        frame_atom(R"(lifetime="-1" min_size="1" max_size="1" )"
                                                   R"(cull_policy="update_render")",
                                                   "0 0 0", "<test_steps/>",
                                                   R"(<test_billboard size="4" color="4278255360"/>)") +
                                        "</effect>"),
                             kvl::idstring("quad"), false);
    ASSERT_NE(effects.spawn(kvl::idstring("quad"), kvl::Vector3(0, 10, 0), kvl::GQuat(), {}, nullptr, 1.0f, true), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(application->run_frame());

    const std::string bytes = screenshot("effect.tga");
    if (const char* keep = std::getenv("KVL_EFFECT_SHOT_DIR"))
        std::ofstream(std::string(keep) + "/effect_" + (GetParam() ? "threaded" : "unthreaded") + ".tga",
                      std::ios::binary)
            << bytes;
    kvl_test::ScreenshotPixels shot;
    ASSERT_TRUE(shot.read(bytes));
    const int w = shot.width, h = shot.height;

    // The reference: the quad's corners through the default projection
    // (field of view pi/4, aspect 4/3): x to x / (20 tan(pi/8)), z to
    // (4/3) z / (20 tan(pi/8)); the rest is the clear colour.
    const double left = shot.px(ndc_x(-2.0, 20.0)), right = shot.px(ndc_x(2.0, 20.0));
    const double top = shot.py(ndc_z(2.0, 20.0)), bottom = shot.py(ndc_z(-2.0, 20.0));
    std::vector<uint8_t> reference(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= left && x <= right && y >= top && y <= bottom;
            const int* rgb = inside ? green : kvl_test::viewport_gl_clear;
            // Bottom-up rows of blue, green, red, alpha.
            uint8_t* p = &reference[(static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + size_t(x)) * 4];
            p[0] = uint8_t(rgb[2]);
            p[1] = uint8_t(rgb[1]);
            p[2] = uint8_t(rgb[0]);
            p[3] = 255;
        }
    kvl::Archive out = kvl_test::growing_archive();
    ASSERT_TRUE(kvl::save_targa32(out, uint32_t(w), uint32_t(h), reference.data()));
    kvl_test::ScreenshotPixels expected;
    ASSERT_TRUE(expected.read(kvl_test::bytes_of(out)));

    // Pixel for pixel within 2 per channel, but for the one-pixel band along
    // the quad's edges, where the rasteriser's rounding decides.
    uint32_t differing = 0, quad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool near_side =
                (std::fabs(x - left) <= 1 || std::fabs(x - right) <= 1) && y >= top - 1 && y <= bottom + 1;
            const bool near_end =
                (std::fabs(y - top) <= 1 || std::fabs(y - bottom) <= 1) && x >= left - 1 && x <= right + 1;
            const bool edge = near_side || near_end;
            if (edge)
                continue;
            const int rgb[3] = {expected.channel(x, y, 0), expected.channel(x, y, 1), expected.channel(x, y, 2)};
            if (!shot.near(x, y, rgb))
                ++differing;
            if (shot.near(x, y, green))
                ++quad;
        }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(quad, 100u);
}

INSTANTIATE_TEST_SUITE_P(Renderer, EffectRenderGlTest, ::testing::Values(false, true),
                         kvl_test::viewport_gl_renderer_name);

} // namespace
} // namespace effects_tng::effect_test
