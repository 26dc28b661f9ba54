// The generator on llvmpipe: effects drawn by the fixture kinds with GLSL
// templates, their targets read back. A copy reproduces its source byte for
// byte, a half rectangle maps texel for texel, a hidden instance draws
// nothing, and afterwards the device draws into the environment's target.
// A four-tap box filter, its taps baked or read by the shader, matches a CPU
// box filter of its source. A shadow map of a cube over a plane holds the
// cube's depths as the light's matrix maps them, and the cleared value
// elsewhere, in a colour target and in a depth texture.
// An omni light around the viewer lights a plane's g-buffer as its values say.
#include "deferred_fixture.h"
#include "texgen_fixture.h"
#include "texgen_gl_shaders.h"

#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/device/d3d_render_target.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"
#include "pc_d3d9_device/shaders/d3d_shader_manager.h"

#include "scene/scene_manager.h"
#include "texgen/deferred_shading_modifier.h"
#include "texgen/shadow_mapper_modifier.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/scene/rendered_camera.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/scene/model.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
namespace texgen_gl_test {

using kvl::idstring;

constexpr uint32_t target_width = 16, target_height = 8;

const char* const effects_text = R"(<t>
  <filters>
    <filter name="box">
      <render_template name="baked_filter"/>
      <sample x_offset="0" y_offset="0" weight="0.25"/><sample x_offset="1" y_offset="0" weight="0.25"/>
      <sample x_offset="0" y_offset="1" weight="0.25"/><sample x_offset="1" y_offset="1" weight="0.25"/>
    </filter>
    <filter name="box_in_shader">
      <render_template name="shader_filter"/>
      <sample x_offset="0" y_offset="0" weight="0.25"/><sample x_offset="1" y_offset="0" weight="0.25"/>
      <sample x_offset="0" y_offset="1" weight="0.25"/><sample x_offset="1" y_offset="1" weight="0.25"/>
    </filter>
  </filters>
  <render_targets>
    <render_target name="pattern" width="16" height="8" format="A8R8G8B8"/>
    <render_target name="copied" width="16" height="8" format="A8R8G8B8"/>
    <render_target name="half" width="16" height="8" format="A8R8G8B8"/>
    <render_target name="shadow_map" width="64" height="64" format="A32B32G32R32F"/>
    <render_target name="scrambled" width="16" height="8" format="A8R8G8B8"/>
    <render_target name="filtered" width="16" height="8" format="A8R8G8B8"/>
    <render_target name="filtered_by_shader" width="16" height="8" format="A8R8G8B8"/>
    <render_target name="positions" width="32" height="16" format="A32B32G32R32F"/>
    <render_target name="lit" width="32" height="16" format="A32B32G32R32F"/>
    <render_target name="scene_depth" width="32" height="16" format="DEPTHSTENCIL"/>
    <render_target name="single_float" width="16" height="8" format="R32"/>
    <render_target name="depth_map" width="64" height="64" format="SHADOWMAP"/>
    <render_target name="depth_read" width="64" height="64" format="A32B32G32R32F"/>
    <render_target name="depth_read_depth" width="64" height="64" format="DEPTHSTENCIL"/>
    <render_target name="big_map" width="2048" height="2048" format="SHADOWMAP"/>
    <render_target name="big_read" width="2048" height="2048" format="R32"/>
    <render_target name="big_read_depth" width="2048" height="2048" format="DEPTHSTENCIL"/>
  </render_targets>
  <effect name="omni_light">
    <combiner dst="positions" depth_stencil_target="scene_depth" render_template="plane_positions"/>
    <deferred_shading dst="lit" depth_stencil_target="scene_depth" omni_rt="omni_light"
      geometry_file="gl_test_lights.korvel" omni_geometry="omni" spot_geometry="spot"/>
  </effect>
  <effect name="shadow"><shadow_mapper dst="shadow_map">
    <partition viewport="0 0 1 1" depth_range="0 2000"/><snap_to_texel_center value="false"/>
  </shadow_mapper></effect>
  <effect name="depth_shadow">
    <shadow_mapper dst="depth_map"><partition viewport="0 0 1 1" depth_range="0 2000"/>
      <snap_to_texel_center value="false"/></shadow_mapper>
    <copy label="depth copy" dst="depth_read" depth_stencil_target="depth_read_depth" src="depth_map"
      render_template="copy"/>
  </effect>
  <effect name="null_surface_shadow">
    <shadow_mapper dst="big_map"><partition viewport="0.5 0 0.5 0.5" depth_range="0 2000"/>
      <snap_to_texel_center value="false"/></shadow_mapper>
    <copy label="big copy" dst="big_read" depth_stencil_target="big_read_depth" src="big_map" render_template="fetch_copy"/>
  </effect>
  <effect name="box">
    <fill label="scramble" dst="scrambled" render_template="scramble"/>
    <texture_filter dst="filtered" src="scrambled" filter="box" render_template="no_such_template"/>
    <texture_filter dst="filtered_by_shader" src="scrambled" filter="box_in_shader" bake_filter_taps="false"/>
  </effect>
  <effect name="copy">
    <fill label="pattern" dst="pattern" render_template="pattern"/>
    <copy label="copy" dst="copied" src="pattern" render_template="copy"/>
  </effect>
  <effect name="solid_half"><fill label="solid" dst="half" render_template="solid"/></effect>
  <effect name="copy_half"><copy label="copy half" dst="half" src="pattern" render_template="copy"/></effect>
  <effect name="pattern_in_red"><fill label="pattern" dst="single_float" render_template="pattern"/></effect>
  <effect name="solid_copied"><fill label="solid" dst="copied" render_template="solid"/></effect>
</t>)";

// The pattern's pixel, as the target holds it (alpha, red, green, blue from the top byte).
uint32_t pattern_at(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 16) << 16 | (y * 32) << 8 | 64u; }

class TexgenGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setenv("LP_NUM_THREADS", "0", 1);
        own_threads = !kvl::ThreadManager::instance();
        if (own_threads)
            new kvl::ThreadManager("Main");
        folder = std::filesystem::temp_directory_path() / ("kvl_texgen_gl_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "texgen.korvel", std::ios::binary) << texgen_test::texgen_shader_library();
        std::ofstream(folder / "templates.xml") << texgen_test::texgen_templates_text;
        std::ofstream(folder / "layers.xml") << R"(<korvel_layers>
            <render_target name="shadow_depth" width="64" height="64" format="SHADOWMAP"/></korvel_layers>)";
        engine = std::make_unique<kvl::Korvel>();
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.string() + "/"));
        resources = std::make_unique<kvl::RenderDeviceResourceInterface>();
        world = std::make_unique<GlWorld>();
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = 32;
        parameters.resolution_size[1] = 16;
        parameters.windowed_mode = true;
        ASSERT_TRUE(world->device.set_up_mode(parameters)) << "needs Mesa's EGL surfaceless platform";
        ASSERT_TRUE(world->device.present());
        world->layers_drawn[0].name = idstring(texgen_test::texgen_layer_name);
        world->layers.load("layers.xml");
        world->device.set_layers(&world->layers_drawn);
        world->device.shader_manager().load_library("texgen");
        engine->render_templates.load_config(idstring("templates.xml"), 1);
        world->device.resolve_render_templates(engine->render_templates);
        ASSERT_NE(engine->render_templates.find(idstring("copy")), nullptr);
        generator = texgen_test::loaded_generator(effects_text);
    }
    void TearDown() override {
        generator.reset();
        world.reset();
        resources.reset();
        files.reset();
        engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (own_threads)
            delete kvl::ThreadManager::instance();
    }

    void expect_cube_shadow(const char* effect, const char* read_target);
    std::vector<uint32_t> pixels_of(const char* target) {
        std::vector<uint32_t> pixels(target_width * target_height, 0);
        EXPECT_TRUE(world->device.read_texture(pixels.data(), generator->render_target(idstring(target)))) << target;
        return pixels;
    }
    tg::TextureEffectInstanceInterface* instance(const char* effect) {
        return generator->create_effect_instance(idstring(effect), tg::EffectInstanceSetup{});
    }

    struct GlWorld {
        kvl::RenderingEnvironment environment{false};
        kvl::RenderStateFreezer freezer{false};
        kvl::wd3d::D3DRenderDevice device;
        LayerManager layers{&device};
        kvl::RenderLayers layers_drawn{1};
    };

    bool own_threads = false;
    std::filesystem::path folder;
    std::unique_ptr<kvl::Korvel> engine;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    std::unique_ptr<kvl::RenderDeviceResourceInterface> resources;
    std::unique_ptr<GlWorld> world;
    std::unique_ptr<tg::TextureGenerator> generator;
};

TEST_F(TexgenGlTest, ACopyReproducesItsSourceByteForByte) {
    kvl::wd3d::D3DRenderDevice& device = world->device;
    device.begin_scene();
    generator->render(device, {instance("copy")});
    std::vector<uint32_t> expected(target_width * target_height);
    for (uint32_t y = 0; y < target_height; ++y)
        for (uint32_t x = 0; x < target_width; ++x)
            expected[y * target_width + x] = pattern_at(x, y);
    EXPECT_EQ(pixels_of("pattern"), expected);
    EXPECT_EQ(pixels_of("copied"), expected);
}

TEST_F(TexgenGlTest, AHalfRectangleSourceMapsTexelForTexel) {
    kvl::wd3d::D3DRenderDevice& device = world->device;
    device.begin_scene();
    generator->render(device, {instance("copy"), instance("solid_half")});
    // The copy follows the viewport: the right half of the source into the right half.
    device.set_viewport({0.5f, 0.0f, 0.5f, 1.0f});
    generator->render(device, {instance("copy_half")});
    const std::vector<uint32_t> half = pixels_of("half");
    for (uint32_t y = 0; y < target_height; ++y)
        for (uint32_t x = 0; x < target_width; ++x)
            EXPECT_EQ(half[y * target_width + x], x < target_width / 2 ? texgen_test::solid_colour : pattern_at(x, y))
                << x << ", " << y;
    const kvl::RelativeViewport* viewport = device.viewport();
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->x, 0.5f) << "the viewport is put back";
}

TEST_F(TexgenGlTest, AHiddenInstanceDrawsNothingAndTheEnvironmentsTargetIsBoundAfterwards) {
    kvl::wd3d::D3DRenderDevice& device = world->device;
    device.begin_scene();
    generator->render(device, {instance("copy")});
    tg::TextureEffectInstanceInterface* hidden = instance("solid_copied");
    hidden->set_visibility(false);
    generator->render(device, {hidden});
    const std::vector<uint32_t> copied = pixels_of("copied");
    EXPECT_EQ(copied[0], pattern_at(0, 0));
    EXPECT_EQ(copied.back(), pattern_at(target_width - 1, target_height - 1));

    // A clear now reaches the back buffer, not the generator's last target.
    float* clear = device.back_buffer()->clear_colour;
    clear[0] = 0.0f, clear[1] = 0.0f, clear[2] = 1.0f, clear[3] = 1.0f;
    device.clear(kvl::CLEAR_TARGET);
    std::vector<uint32_t> screen(32 * 16, 0);
    ASSERT_TRUE(device.read_texture(screen.data(), device.back_buffer()));
    EXPECT_EQ(screen, std::vector<uint32_t>(32 * 16, 0xFF0000FFu));
    EXPECT_EQ(pixels_of("copied"), copied);
}

TEST_F(TexgenGlTest, AFourTapBoxFilterMatchesACpuBoxFilterWithTapsBakedOrInTheShader) {
    kvl::wd3d::D3DRenderDevice& device = world->device;
    device.begin_scene();
    generator->render(device, {instance("box")});
    std::vector<uint32_t> expected(target_width * target_height);
    for (uint32_t y = 0; y < target_height; ++y)
        for (uint32_t x = 0; x < target_width; ++x)
            expected[y * target_width + x] = texgen_test::scramble_at(x, y);
    ASSERT_EQ(pixels_of("scrambled"), expected);
    // The last column and row would sample past the source's edge: only the texels inside are compared.
    for (const char* target : {"filtered", "filtered_by_shader"}) {
        const std::vector<uint32_t> filtered = pixels_of(target);
        for (uint32_t y = 0; y + 1 < target_height; ++y)
            for (uint32_t x = 0; x + 1 < target_width; ++x)
                for (uint32_t shift : {0u, 8u, 16u, 24u}) {
                    const auto channel = [&](uint32_t cx, uint32_t cy) {
                        return float(texgen_test::scramble_at(cx, cy) >> shift & 0xFFu);
                    };
                    const float box = (channel(x, y) + channel(x + 1, y) + channel(x, y + 1) + channel(x + 1, y + 1)) / 4;
                    const float drawn = float(filtered[y * target_width + x] >> shift & 0xFFu);
                    EXPECT_LE(std::abs(drawn - box), 1.0f) << target << " at " << x << ", " << y << " bits " << shift;
                }
    }
}

TEST_F(TexgenGlTest, ASingleFloatTargetReadsBackTheRedItWasDrawnWith) {
    kvl::wd3d::D3DRenderDevice& device = world->device;
    device.begin_scene();
    generator->render(device, {instance("pattern_in_red")});
    std::vector<float> red(target_width * target_height, -1.0f);
    ASSERT_TRUE(device.read_texture(red.data(), generator->render_target(idstring("single_float"))));
    for (uint32_t y = 0; y < target_height; ++y)
        for (uint32_t x = 0; x < target_width; ++x)
            EXPECT_NEAR(red[y * target_width + x], float(x * 16) / 255.0f, 1e-6f) << x << ", " << y;
}

// A box drawn with a template of its own: 36 corners of its twelve triangles, in world units.
class BoxCaster : public kvl::Model {
public:
    class Corners : public kvl::GeometryProducer {
    public:
        explicit Corners(BoxCaster& owner) : _owner(&owner) {}
        void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override {
            channels.push_back({kvl::CT_FLOAT3, kvl::CK_POSITION});
            vertex_count = 36;
        }
        void produce(void* destination, uint32_t first, uint32_t vertices) override {
            static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
            std::vector<kvl::Vector3> all;
            for (const auto& face : faces)
                for (int corner : {face[0], face[2], face[1], face[0], face[3], face[2]})
                    all.push_back({corner & 1 ? _owner->high.x : _owner->low.x, corner & 2 ? _owner->high.y : _owner->low.y,
                                   corner & 4 ? _owner->high.z : _owner->low.z});
            std::memcpy(destination, all.data() + first, vertices * sizeof(kvl::Vector3));
        }

    private:
        BoxCaster* _owner;
    };

    BoxCaster(const kvl::Vector3& low_corner, const kvl::Vector3& high_corner, kvl::RenderTemplate* caster_template)
        : low(low_corner), high(high_corner), _corners(*this) {
        kvl::BoundingVolume bv;
        bv.min = low;
        bv.max = high;
        bv.radius = (high - low).length() / 2.0f;
        bv.flags = 6;
        set_bounding_volume(bv);
        _atom.primitive_kind = kvl::TRIANGLE_LIST;
        _atom.primitive_count = 12;
        _atom.geometry = {&_corners};
        _atom.parameters = &_parameters;
        _atom.render_template = caster_template;
    }
    void render(kvl::RenderDevice& device) override {
        ++renders;
        device.submit_atom(_atom);
    }

    kvl::Vector3 low, high;
    int renders = 0;

private:
    Corners _corners;
    kvl::ShaderParameterSource _parameters;
    kvl::RenderAtom _atom;
};

// Draws the effect's shadow map of a cube over a plane and checks the target
// read (four floats a texel, red the depth) against the light's matrix.
void TexgenGlTest::expect_cube_shadow(const char* effect, const char* read_target) {
    kvl::wd3d::D3DRenderDevice& device = world->device;
    kvl::RenderTemplate* caster_template = engine->render_templates.find(idstring("caster"));
    ASSERT_NE(caster_template, nullptr);
    // A cube 400 wide standing on a plane that throws no shadow; the scene's
    // groups let go of them before they go.
    BoxCaster cube({-200.0f, -200.0f, 0.0f}, {200.0f, 200.0f, 400.0f}, caster_template);
    BoxCaster plane({-3000.0f, -3000.0f, -1.0f}, {3000.0f, 3000.0f, 0.0f}, caster_template);
    ps3_name_collision::SceneManager scene("\\data\\scenes\\");
    cube.set_flags(1);
    scene.default_culling_group().add_object(&cube);
    scene.default_culling_group().add_object(&plane);

    kvl::Camera viewer;
    viewer.set_near_range(10.0f);
    viewer.set_far_range(5000.0f);
    kvl::Matrix4 place = kvl::Matrix4::identity();
    place.set_row(3, {0.0f, -900.0f, 300.0f});
    viewer.set_world_transform(place);
    viewer.update_world_transform();
    viewer.apply_controllers();
    // Shining straight down: its z axis is -z.
    kvl::Light light;
    kvl::Matrix4 down = kvl::Matrix4::identity();
    down.set_row(1, {0.0f, -1.0f, 0.0f});
    down.set_row(2, {0.0f, 0.0f, -1.0f});
    light.set_world_transform(down);
    light.update_world_transform();
    world->environment.scene = &scene;
    world->environment.camera = &viewer;
    world->environment.global_shadow_caster = &light;

    tg::ShadowMapperModifier::reset_capability_caches();
    tg::TextureEffectInstanceInterface* shadow = instance(effect);
    ASSERT_NE(shadow, nullptr);
    device.begin_scene();
    generator->render(device, {shadow});
    EXPECT_EQ(cube.renders, 1);
    EXPECT_EQ(plane.renders, 0) << "not a shadow caster";
    ASSERT_EQ(light.shadow_projections().size(), 1u);
    const kvl::Matrix4 to_map = light.shadow_projections()[0];

    std::vector<float> map(64 * 64 * 4, 0.0f);
    ASSERT_TRUE(device.read_texture(map.data(), generator->render_target(idstring(read_target))));
    const auto texel_at = [&](const kvl::Vector3& point) {
        const kvl::Vector3 mapped = to_map.transform_point(point);
        const int x = int(mapped.x * 64.0f), y = int(mapped.y * 64.0f);
        EXPECT_TRUE(x >= 0 && x < 64 && y >= 0 && y < 64) << point.x << ", " << point.y;
        // Red of four floats a texel.
        return std::pair<float, float>{map[size_t(std::clamp(y, 0, 63) * 64 + std::clamp(x, 0, 63)) * 4], mapped.z};
    };
    // The cube's top, where the light's matrix puts it.
    for (const kvl::Vector3& top : {kvl::Vector3{0.0f, 0.0f, 400.0f}, kvl::Vector3{150.0f, -150.0f, 400.0f},
                                    kvl::Vector3{-150.0f, 120.0f, 400.0f}}) {
        const auto [held, expected] = texel_at(top);
        EXPECT_GT(expected, 0.0f);
        EXPECT_LT(expected, 1.0f);
        EXPECT_NEAR(held, expected, 1e-4f) << top.x << ", " << top.y;
    }
    // Beside the cube only the plane lies: the cleared value (the largest
    // float, which the device's clear colour saturates to 1).
    for (const kvl::Vector3& ground : {kvl::Vector3{500.0f, 300.0f, 0.0f}, kvl::Vector3{-450.0f, 900.0f, 0.0f}})
        EXPECT_EQ(texel_at(ground).first, 1.0f) << ground.x << ", " << ground.y;
    size_t covered = 0;
    for (size_t texel = 0; texel < 64 * 64; ++texel)
        covered += map[texel * 4] < 1.0f;
    EXPECT_GT(covered, 0u);
    world->environment.scene = nullptr;
    world->environment.camera = nullptr;
    world->environment.global_shadow_caster = nullptr;
}

TEST_F(TexgenGlTest, AShadowMapInAColourTargetHoldsTheCastersDepthsWhereTheLightsMatrixMapsThem) {
    expect_cube_shadow("shadow", "shadow_map");
}

TEST_F(TexgenGlTest, AShadowMapInADepthTextureHoldsTheCastersDepthsWhereTheLightsMatrixMapsThem) {
    // The capability decides at the target's making whether "SHADOWMAP" is a
    // depth texture: the generator's targets are made again with it.
    kvl::VariantMap capabilities;
    capabilities[idstring("ati_depth_texture_24")] = kvl::Variant(true);
    world->environment.capabilities = &capabilities;
    kvl::wd3d::reset_texture_format_table_for_tests();
    generator = texgen_test::loaded_generator(effects_text);
    // The depth texture cannot be read back: a copy samples it into a colour
    // target, with a depth buffer as large as that target (GL draws only
    // where all of a framebuffer's attachments reach).
    expect_cube_shadow("depth_shadow", "depth_read");
    auto* map = dynamic_cast<kvl::wd3d::D3DSimpleRenderTarget*>(
        world->device.resource_manager().get_texture(generator->render_target(idstring("depth_map"))));
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->is_depth);
    generator.reset();
    world->environment.capabilities = nullptr;
    kvl::wd3d::reset_texture_format_table_for_tests();
    tg::ShadowMapperModifier::reset_capability_caches();
}

TEST_F(TexgenGlTest, WithANullSurfaceAPartitionsViewportCoversItsPartOfTheDepthTexture) {
    kvl::wd3d::D3DRenderDevice& device = world->device;
    kvl::VariantMap capabilities;
    capabilities[idstring("nv_shadow_buffer")] = kvl::Variant(true);
    capabilities[idstring("null_surface")] = kvl::Variant(true);
    world->environment.capabilities = &capabilities;
    kvl::wd3d::reset_texture_format_table_for_tests();
    tg::ShadowMapperModifier::reset_capability_caches();
    generator = texgen_test::loaded_generator(effects_text);
    kvl::RenderTemplate* caster_template = engine->render_templates.find(idstring("caster"));
    ASSERT_NE(caster_template, nullptr);
    // A ground that casts, wider than anything the light camera sees.
    BoxCaster ground({-20000.0f, -20000.0f, -1.0f}, {20000.0f, 20000.0f, 0.0f}, caster_template);
    ground.set_flags(1);
    ps3_name_collision::SceneManager scene("\\data\\scenes\\");
    scene.default_culling_group().add_object(&ground);
    kvl::Camera viewer;
    viewer.set_near_range(10.0f);
    viewer.set_far_range(5000.0f);
    kvl::Matrix4 place = kvl::Matrix4::identity();
    place.set_row(3, {0.0f, -900.0f, 300.0f});
    viewer.set_world_transform(place);
    viewer.update_world_transform();
    viewer.apply_controllers();
    kvl::Light light;
    kvl::Matrix4 down = kvl::Matrix4::identity();
    down.set_row(1, {0.0f, -1.0f, 0.0f});
    down.set_row(2, {0.0f, 0.0f, -1.0f});
    light.set_world_transform(down);
    light.update_world_transform();
    world->environment.scene = &scene;
    world->environment.camera = &viewer;
    world->environment.global_shadow_caster = &light;

    tg::TextureEffectInstanceInterface* shadow = instance("null_surface_shadow");
    ASSERT_NE(shadow, nullptr);
    device.begin_scene();
    generator->render(device, {shadow});
    EXPECT_EQ(ground.renders, 1);
    constexpr uint32_t side = 2048;
    std::vector<float> depths(size_t(side) * side, -1.0f);
    ASSERT_TRUE(device.read_texture(depths.data(), generator->render_target(idstring("big_read"))));
    // Drawn exactly over 1024..2047 x 0..1023; cleared to 1 everywhere else.
    size_t drawn_inside = 0, drawn_outside = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const bool drawn = depths[size_t(y) * side + x] < 1.0f;
            (x >= 1024 && y < 1024 ? drawn_inside : drawn_outside) += drawn;
        }
    EXPECT_EQ(drawn_inside, 1024u * 1024u);
    EXPECT_EQ(drawn_outside, 0u);
    EXPECT_EQ(depths[0], 1.0f);
    EXPECT_EQ(depths[size_t(side) * side - 1], 1.0f);
    world->environment.scene = nullptr;
    world->environment.camera = nullptr;
    world->environment.global_shadow_caster = nullptr;
    generator.reset();
    world->environment.capabilities = nullptr;
    kvl::wd3d::reset_texture_format_table_for_tests();
    tg::ShadowMapperModifier::reset_capability_caches();
}

TEST_F(TexgenGlTest, AnOmniLightAroundTheViewerLightsAPlanesGBufferAsItsValuesSay) {
    kvl::wd3d::D3DRenderDevice& device = world->device;
    std::ofstream(folder / "gl_test_lights.korvel", std::ios::binary) << texgen_test::light_geometry_bytes();
    (*world->environment.render_settings)[idstring("dynamic_lights")] = kvl::Variant(true);
    tg::DeferredShadingModifier::reset_settings_caches();
    // The viewer at the origin looking along +y, inside the light's reach.
    kvl::Camera viewer;
    viewer.set_near_range(10.0f);
    viewer.set_far_range(10000.0f);
    viewer.apply_controllers();
    world->environment.camera = &viewer;
    kvl::rendered_camera().view = viewer.render_view();
    kvl::rendered_camera().projection = viewer.render_projection();
    kvl::Light omni;
    omni.set_kind(kvl::Light::OMNI);
    omni.set_far_range(400.0f);
    omni.set_color({1.0f, 0.5f, 0.25f});
    omni.set_multiplier(2.0f);
    kvl::Matrix4 place = kvl::Matrix4::identity();
    place.set_row(3, {0.0f, 300.0f, 0.0f});
    omni.set_world_transform(place);
    omni.update_world_transform();
    omni.update_shader_values();
    kvl::LightSet lights;
    lights.add_light(&omni);
    world->environment.light_set = &lights;

    tg::TextureEffectInstanceInterface* effect = instance("omni_light");
    ASSERT_NE(effect, nullptr);
    auto* deferred = dynamic_cast<tg::DeferredShadingModifier*>(generator->instances().back()->modifiers().at(1).get());
    ASSERT_NE(deferred, nullptr);
    ASSERT_NE(deferred->omni_model(), nullptr);
    // The volume's material reads the g-buffer.
    deferred->omni_model()->materials().at(0)->set_texture_in(0, generator->render_target(idstring("positions")));
    device.begin_scene();
    generator->render(device, {effect});
    ASSERT_EQ(tg::DeferredShadingModifier::drawn_lights().size(), 1u);
    EXPECT_EQ(device.state_shadow().render_state(22), 3u) << "drawn from inside";
    EXPECT_EQ(device.state_shadow().render_state(23), 7u);

    constexpr uint32_t width = 32, height = 16;
    std::vector<float> lit(width * height * 4, -1.0f);
    ASSERT_TRUE(device.read_texture(lit.data(), generator->render_target(idstring("lit"))));
    const float colour[3] = {2.0f, 1.0f, 0.5f};
    size_t lit_pixels = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            float p[3];
            texgen_test::plane_position_at(x, y, p);
            const float to_light[3] = {0.0f - p[0], 300.0f - p[1], 0.0f - p[2]};
            const float d = std::sqrt(to_light[0] * to_light[0] + to_light[1] * to_light[1] + to_light[2] * to_light[2]);
            const float strength = std::max(-to_light[1] / d, 0.0f) * std::max(1.0f - d / 400.0f, 0.0f);
            lit_pixels += strength > 0.0f;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(lit[(y * width + x) * 4 + c], colour[c] * strength, 1e-4f) << x << ", " << y << " channel " << c;
        }
    EXPECT_GT(lit_pixels, 20u);
    EXPECT_LT(lit_pixels, width * height);
    tg::DeferredShadingModifier::shared_source().light = nullptr;
    tg::DeferredShadingModifier::shared_source().camera = nullptr;
    world->environment.light_set = nullptr;
    world->environment.camera = nullptr;
}

} // namespace texgen_gl_test
} // namespace
