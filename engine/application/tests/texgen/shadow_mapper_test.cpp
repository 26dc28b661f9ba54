// The shadow mapper's description (partitions by depth, range or variable,
// the field of view in degrees, the mended partitions refused), the fit of
// its light camera (texel snapping, the up vector, the extrusion towards the
// light, the rectangle the slice covers), its four ways of binding the map,
// and its script object as Lua sees it.
#include "texgen_fixture.h"

#include "texgen/shadow_mapper_modifier.h"
#include "texgen/shadow_mapper_parameters.h"
#include "texgen/shadow_partition_fit.h"

#include "korvelx/materials/material.h"
#include "korvelx/scene/camera.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/scene/light.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/log.h"
#include "render/texture_cache.h"
#include "scene/materials/material_configuration_cache.h"

#include "../world/world_script_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
namespace texgen_shadow_mapper_test {

using kvl::idstring;

std::unique_ptr<tg::ShadowMapperParameters> parameters_of(const std::string& element) {
    auto parameters = std::make_unique<tg::ShadowMapperParameters>();
    const kvl::Node root = texgen_test::definition(element);
    EXPECT_TRUE(parameters->load_from_xml(root));
    return parameters;
}

size_t error_lines(const kvl::LogCapture& log, const std::string& text) {
    size_t found = 0;
    for (const kvl::LogCapture::Line& line : log.lines())
        found += line.channel == "ERR" && line.text.find(text) != std::string::npos;
    return found;
}

TEST(ShadowMapperParameters, PartitionsTakeTheirDepthsInOrderAndTheFovIsReadInDegrees) {
    auto chained = parameters_of(R"(<shadow_mapper>
        <partition viewport="0 0 0.5 0.5" depth_range="2000 5000"/>
        <partition viewport="0.5 0 0.5 0.5" depth="12000"/>
        <partition viewport="0 0.5 0.5 0.5" depth_range="700"/>
        <reference_fov value="-1"/><light_extrusion_distance value="500"/><snap_to_texel_center value="TRUE"/>
      </shadow_mapper>)");
    EXPECT_EQ(chained->depth_ranges,
              (std::vector<std::pair<float, float>>{{2000.0f, 5000.0f}, {5000.0f, 12000.0f}, {700.0f, 700.0f}}));
    EXPECT_EQ(chained->viewports.size(), 3u);
    EXPECT_EQ(chained->viewports[1], (std::array<float, 4>{0.5f, 0.0f, 0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(chained->reference_fov, -0.017453292f) << "-1 degrees is a field of view like any other";
    EXPECT_FLOAT_EQ(chained->light_extrusion_distance, 500.0f);
    EXPECT_FALSE(chained->snap_to_texel_center) << "only \"true\" is true";

    auto first = parameters_of(R"(<shadow_mapper><partition viewport="0 0 1 1" depth="3000"/></shadow_mapper>)");
    EXPECT_EQ(first->depth_ranges, (std::vector<std::pair<float, float>>{{0.0f, 3000.0f}}));
    EXPECT_FLOAT_EQ(first->reference_fov, -1.0f) << "absent: the viewer's own";
    EXPECT_FLOAT_EQ(first->light_extrusion_distance, 64000.0f);
    EXPECT_TRUE(first->snap_to_texel_center);

    auto variables = parameters_of(R"(<shadow_mapper>
        <partition viewport="0 0 1 1" depth_range_variable="near_split"/></shadow_mapper>)");
    EXPECT_EQ(variables->depth_range_variables, std::vector<idstring>{idstring("near_split")});
    EXPECT_TRUE(variables->depth_ranges.empty());
}

TEST(ShadowMapperParameters, PartitionsWithoutFourNumbersADepthOrOfTheOtherKindAreRefused) {
    kvl::LogCapture log;
    auto parameters = parameters_of(R"(<shadow_mapper>
        <partition viewport="0 0 1 1" depth_range="10 20"/>
        <partition viewport="0 0 1" depth="30"/>
        <partition viewport="0 0 1 1"/>
        <partition depth="40"/>
        <partition viewport="0 0 1 1" depth_range_variable="split"/>
        <partition viewport="0 0 0.5 1" depth="50"/>
      </shadow_mapper>)");
    EXPECT_EQ(parameters->viewports.size(), 2u);
    EXPECT_EQ(parameters->depth_ranges, (std::vector<std::pair<float, float>>{{10.0f, 20.0f}, {20.0f, 50.0f}}));
    EXPECT_TRUE(parameters->depth_range_variables.empty()) << "the lists stay parallel to the viewports";
    EXPECT_EQ(error_lines(log, tg::ShadowMapperParameters::MISSING_PARTITION_LINE), 4u);
}

// A viewer at the position looking along +y, and a light shining along the direction.
struct FitScene {
    explicit FitScene(const kvl::Vector3& direction, const kvl::Vector3& viewer_position = {0.0f, 0.0f, 0.0f}) {
        viewer.set_near_range(10.0f);
        viewer.set_far_range(10000.0f);
        kvl::Matrix4 place = kvl::Matrix4::identity();
        place.set_row(3, viewer_position);
        viewer.set_world_transform(place);
        viewer.update_world_transform();
        viewer.apply_controllers();
        // Any rotation whose z axis is the direction.
        const kvl::Vector3 side = std::fabs(direction.z) > 0.9f ? kvl::Vector3{1.0f, 0.0f, 0.0f}
                                                                : kvl::Vector3{0.0f, 0.0f, 1.0f};
        const kvl::Vector3 x = kvl::normalized(kvl::cross(side, direction));
        kvl::Matrix4 world = kvl::Matrix4::identity();
        world.set_row(0, x);
        world.set_row(1, kvl::cross(direction, x));
        world.set_row(2, direction);
        light.set_world_transform(world);
        light.update_world_transform();
        light_camera.set_projection_type(idstring("orthographic"));
    }
    tg::ShadowPartitionFit fit(float near_depth, float far_depth, bool snap, float extrusion = 64000.0f) {
        tg::ShadowPartitionFit f;
        f.light_camera = &light_camera;
        f.culling_camera = &culling_camera;
        f.light = &light;
        f.viewer = &viewer;
        f.near_depth = near_depth;
        f.far_depth = far_depth;
        f.width_px = 512;
        f.height_px = 512;
        f.volume = &volume;
        f.extrusion = extrusion;
        f.snap = snap;
        return f;
    }

    // Made first: the nodes choose their render copies by it.
    kvl::RenderingEnvironment environment{false};
    kvl::RenderStateFreezer freezer{false};
    kvl::Camera viewer, light_camera, culling_camera;
    kvl::Light light;
    tg::ShadowCasterVolume volume;
};

// A right-angled viewer (tan of half its field of view is 1), twice as wide
// as high, its width stretched by 1.5, near range 10.
TEST(ShadowPartitionFit, SliceCornersSpanTheViewerFromItsNearRangeOn) {
    kvl::CameraSettings viewer;
    viewer.fov = 1.5707964f;
    viewer.near_range = 10.0f;
    viewer.aspect_ratio = 2.0f;
    viewer.width_multiplier = 1.5f;
    const float t_given = std::tan(-1.0001f / 2.0f);
    struct Case {
        float fov, near_offset, far_offset;
        float t; // tan of half the field of view used
        const char* what;
    } cases[] = {
        {-1.0f, 0.0f, 90.0f, 1.0f, "-1: the viewer's own, near corners on its near plane"},
        {-1.0f, 5.0f, 40.0f, 1.0f, "offsets from the near range"},
        {-1.0001f, 0.0f, 90.0f, t_given, "-1.0001 is used as given"},
        {0.9272952f, 0.0f, 90.0f, 0.5f, "a field of view of its own"},
    };
    for (const Case& c : cases) {
        const std::array<kvl::Vector3, 8> corners = tg::frustum_slice_corners(viewer, c.fov, c.near_offset, c.far_offset);
        for (int end = 0; end < 2; ++end) {
            const float d = 10.0f + (end ? c.far_offset : c.near_offset);
            const float x = 1.5f * c.t * d, z = c.t / 2.0f * d;
            const kvl::Vector3 expected[4] = {{x, d, -z}, {-x, d, -z}, {x, d, z}, {-x, d, z}};
            for (int i = 0; i < 4; ++i)
                for (int axis = 0; axis < 3; ++axis)
                    EXPECT_NEAR(corners[end * 4 + i][axis], expected[i][axis], 1e-4f)
                        << c.what << ": corner " << end * 4 + i << " axis " << axis;
        }
    }
}

TEST(ShadowPartitionFit, WithoutSnappingTheRectangleStaysWholeAndTheVolumeIsTheClippedViewer) {
    FitScene scene({0.0f, 0.6f, -0.8f});
    kvl::RelativeViewport rectangle;
    for (auto [near_depth, far_depth] : {std::pair{0.0f, 500.0f}, std::pair{500.0f, 3000.0f}}) {
        tg::fit_shadow_partition(scene.fit(near_depth, far_depth, false), rectangle);
        EXPECT_EQ(rectangle.x, 0.0f);
        EXPECT_EQ(rectangle.y, 0.0f);
        EXPECT_EQ(rectangle.width, 1.0f);
        EXPECT_EQ(rectangle.height, 1.0f);
        // The light camera looks along the light.
        const kvl::Vector3 forward = scene.light_camera.world_transform().row(1);
        EXPECT_NEAR(forward.y, 0.6f, 1e-5f);
        EXPECT_NEAR(forward.z, -0.8f, 1e-5f);
        EXPECT_FLOAT_EQ(scene.culling_camera.near_range(), near_depth);
        EXPECT_FLOAT_EQ(scene.culling_camera.far_range(), far_depth);
        EXPECT_EQ(scene.volume.direction, (kvl::Vector3{0.0f, 0.6f, -0.8f}));
        EXPECT_EQ(scene.volume.length, 64000.0f);
    }
}

TEST(ShadowPartitionFit, TheUpVectorIsYForALightAlongXAndXOtherwise) {
    struct Case {
        kvl::Vector3 direction;
        kvl::Vector3 right;
    };
    // right = direction x up, worked by hand.
    const Case cases[] = {{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
                          {{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
                          {{0.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f}},
                          {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}};
    for (const Case& c : cases) {
        FitScene scene(c.direction);
        kvl::RelativeViewport rectangle;
        tg::fit_shadow_partition(scene.fit(0.0f, 1000.0f, false), rectangle);
        const kvl::Vector3 right = scene.light_camera.world_transform().row(0);
        EXPECT_NEAR(right.x, c.right.x, 1e-5f) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
        EXPECT_NEAR(right.y, c.right.y, 1e-5f) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
        EXPECT_NEAR(right.z, c.right.z, 1e-5f) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
    }
    EXPECT_EQ(tg::light_up_vector(kvl::normalized({0.995f, 0.0999f, 0.0f})), (kvl::Vector3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(tg::light_up_vector(kvl::normalized({0.9f, 0.43589f, 0.0f})), (kvl::Vector3{1.0f, 0.0f, 0.0f}));
}

TEST(ShadowPartitionFit, TheBoxReachesTowardsTheLightByTheExtrusionLessItsFarEnd) {
    FitScene scene({0.0f, 0.0f, -1.0f});
    kvl::RelativeViewport rectangle;
    tg::fit_shadow_partition(scene.fit(0.0f, 1000.0f, false, 0.0f), rectangle);
    const float without = scene.light_camera.near_range();
    tg::fit_shadow_partition(scene.fit(0.0f, 1000.0f, false, 1.0f), rectangle);
    EXPECT_FLOAT_EQ(scene.light_camera.near_range(), without) << "|max.y| beyond the extrusion adds the centre";
    tg::fit_shadow_partition(scene.fit(0.0f, 1000.0f, false, 64000.0f), rectangle);
    const float far_end = scene.light_camera.far_range();
    EXPECT_NEAR(scene.light_camera.near_range(), -(64000.0f - std::fabs(far_end)), 0.01f);
}

TEST(ShadowPartitionFit, SnappingKeepsTheLightCameraOnTheTexelGridUnderSubTexelMoves) {
    const kvl::Vector3 direction = kvl::normalized({0.3f, 0.4f, -0.8f});
    kvl::Vector3 first_position;
    float texel = 0.0f;
    for (float shift : {0.0f, 0.37f, 1.9f, 12.6f}) {
        FitScene scene(direction, {shift, 2.0f * shift, 0.0f});
        kvl::RelativeViewport rectangle;
        tg::fit_shadow_partition(scene.fit(0.0f, 2000.0f, true), rectangle);
        const std::array<float, 4>& screen = scene.light_camera.orthographic_screen();
        EXPECT_FLOAT_EQ(screen[0], -screen[2]) << "a square around the slice's circle";
        EXPECT_FLOAT_EQ(screen[1], -screen[3]);
        texel = (screen[2] - screen[0]) / 512.0f;
        const kvl::Matrix4& world = scene.light_camera.world_transform();
        const kvl::Vector3 t = world.translation();
        for (int axis : {0, 2}) {
            const float steps = kvl::dot(t, world.row(axis)) / texel;
            EXPECT_NEAR(steps, std::round(steps), 2e-3f) << shift << " axis " << axis;
        }
        if (shift == 0.0f)
            first_position = t;
        const kvl::Vector3 moved = t - first_position;
        for (int axis : {0, 2}) {
            const float steps = kvl::dot(moved, world.row(axis)) / texel;
            EXPECT_NEAR(steps, std::round(steps), 2e-3f) << shift << " moves by whole texels";
        }
        // The slice's box inside the square: a part of the map, never more.
        EXPECT_GE(rectangle.x, 0.0f);
        EXPECT_GE(rectangle.y, 0.0f);
        EXPECT_LE(rectangle.x + rectangle.width, 1.0f + 1e-6f);
        EXPECT_LE(rectangle.y + rectangle.height, 1.0f + 1e-6f);
        EXPECT_GT(rectangle.width, 0.3f);
    }
}

// The recording device noting the pass word at each clear.
class ShadowDevice : public texgen_test::TexgenDevice {
public:
    void clear(uint32_t flags) override {
        TexgenDevice::clear(flags);
        clears.emplace_back(flags, user_word());
    }
    std::vector<std::pair<uint32_t, uint32_t>> clears;
};

const char* const mapper_text = R"(<t>
  <render_targets><render_target name="colour_map" width="256" height="128" format="R32F"/></render_targets>
  <effect name="nv"><shadow_mapper dst="shadow_depth" scriptable="shadow">
    <partition viewport="0 0 0.5 0.5" depth_range="0 1000"/>
    <partition viewport="0.5 0 0.5 0.5" depth="4000"/>
  </shadow_mapper></effect>
  <effect name="colour"><shadow_mapper dst="colour_map">
    <partition viewport="0 0 1 1" depth="1000"/>
  </shadow_mapper></effect>
</t>)";

class ShadowMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("kvl_shadow_mapper_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "layers.xml")
            << R"(<korvel_layers><render_target name="shadow_depth" width="2048" height="1024" format="D24S8"/></korvel_layers>)";
        world.layers.load((folder / "layers.xml").string());
        world.environment.capabilities = &capabilities;
        // The environment owns its settings map; the test writes into it.
        ASSERT_NE(world.environment.render_settings, nullptr);
        viewer.set_near_range(10.0f);
        viewer.set_far_range(10000.0f);
        viewer.apply_controllers();
        kvl::Matrix4 down = kvl::Matrix4::identity();
        down.set_row(1, {0.0f, 0.0f, 1.0f});
        down.set_row(2, {0.0f, -1.0f, 0.0f});
        light.set_world_transform(down);
        light.update_world_transform();
    }
    void TearDown() override {
        generator.reset();
        world.environment.capabilities = nullptr;
        tg::ShadowMapperModifier::reset_capability_caches();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A generator made after the capabilities are chosen.
    tg::ShadowMapperModifier* mapper(const char* effect) {
        tg::ShadowMapperModifier::reset_capability_caches();
        generator = std::make_unique<tg::TextureGenerator>();
        generator->load(texgen_test::definition(mapper_text), idstring("shadows.xml"));
        script = generator->create_effect_instance(idstring(effect), tg::EffectInstanceSetup{});
        EXPECT_NE(script, nullptr);
        return dynamic_cast<tg::ShadowMapperModifier*>(generator->instances().back()->modifiers().front().get());
    }
    void render() {
        world.environment.camera = &viewer;
        world.environment.global_shadow_caster = &light;
        generator->render(device, {script});
    }

    std::filesystem::path folder;
    TextureCache textures;
    MaterialConfigurationCache cache;
    texgen_test::GeneratorWorld world;
    ShadowDevice device;
    kvl::VariantMap capabilities;
    kvl::Camera viewer;
    kvl::Light light;
    std::unique_ptr<tg::TextureGenerator> generator;
    tg::TextureEffectInstanceInterface* script = nullptr;
};

TEST_F(ShadowMapperTest, EachCapabilityBindsTheMapItsWayAndClearsWithItsFlags) {
    struct Case {
        const char* capability;
        const char* second;
        uint32_t clear_flags;
        kvl::PixelFormat companion;
        uint32_t companion_width;
    };
    const Case cases[] = {{"nv_shadow_buffer", nullptr, 6, kvl::A8R8G8B8, 2048},
                          {"nv_shadow_buffer", "null_surface", 6, kvl::PIXEL_FORMAT_31, 1},
                          {"ati_depth_texture_24", nullptr, 2, kvl::A8R8G8B8, 2048},
                          {"ati_depth_texture_16", nullptr, 2, kvl::A8R8G8B8, 2048}};
    for (const Case& c : cases) {
        capabilities.clear();
        capabilities[idstring(c.capability)] = kvl::Variant(true);
        if (c.second)
            capabilities[idstring(c.second)] = kvl::Variant(true);
        tg::ShadowMapperModifier* modifier = mapper("nv");
        ASSERT_NE(modifier, nullptr);
        EXPECT_EQ(modifier->companion_target().description().pixel_format, c.companion) << c.capability;
        EXPECT_EQ(modifier->companion_target().description().width, c.companion_width) << c.capability;
        auto* shadow_depth = dynamic_cast<kvl::RenderTarget*>(world.layers.find_render_target(idstring("shadow_depth")));
        ASSERT_NE(shadow_depth, nullptr);
        EXPECT_TRUE(shadow_depth->disable_clear) << c.capability;

        device.clears.clear();
        device.colour_bindings.clear();
        device.depth_bindings.clear();
        device.stored_user_word = 96;
        render();
        ASSERT_EQ(device.clears.size(), 1u) << c.capability;
        EXPECT_EQ(device.clears[0], (std::pair<uint32_t, uint32_t>{c.clear_flags, 96})) << c.capability;
        ASSERT_GE(device.colour_bindings.size(), 2u);
        EXPECT_EQ(device.colour_bindings.front().second, &modifier->companion_target()) << c.capability;
        EXPECT_EQ(device.colour_bindings.back().second, nullptr) << "the default target comes back";
        ASSERT_GE(device.depth_bindings.size(), 2u);
        EXPECT_EQ(device.depth_bindings.front(), shadow_depth) << c.capability;
        EXPECT_EQ(device.depth_bindings.back(), nullptr);
        EXPECT_EQ(light.shadow_projections().size(), 2u) << "one matrix per partition";
        EXPECT_EQ(world.environment.camera, &viewer) << "the environment comes back";
        EXPECT_FALSE(device.immediate);
    }
}

TEST_F(ShadowMapperTest, TheColourPathClearsToTheLargestFloatUnderPassWordMinusOne) {
    tg::ShadowMapperModifier* modifier = mapper("colour");
    ASSERT_NE(modifier, nullptr);
    auto* map = dynamic_cast<kvl::RenderTarget*>(generator->render_target(idstring("colour_map")));
    ASSERT_NE(map, nullptr);
    for (float channel : map->clear_colour)
        EXPECT_EQ(channel, 3.4028235e38f);
    EXPECT_EQ(modifier->depth_target().description().pixel_format, kvl::D24S8);
    EXPECT_EQ(modifier->depth_target().description().width, 2048u);
    EXPECT_EQ(modifier->depth_target().description().height, 1024u);
    device.stored_user_word = 96;
    render();
    ASSERT_EQ(device.clears.size(), 1u);
    EXPECT_EQ(device.clears[0], (std::pair<uint32_t, uint32_t>{7, 0xFFFFFFFFu}));
    EXPECT_EQ(device.stored_user_word, 96u) << "restored";
    ASSERT_FALSE(device.depth_bindings.empty());
    EXPECT_NE(std::find(device.depth_bindings.begin(), device.depth_bindings.end(), &modifier->depth_target()),
              device.depth_bindings.end());
    ASSERT_EQ(light.shadow_projections().size(), 1u);

    // The whole map's matrix takes the light camera's position to the map's centre.
    const kvl::Vector3 centre = light.shadow_projections()[0].transform_point(modifier->light_camera().position());
    EXPECT_NEAR(centre.x, 0.5f, 1e-4f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-4f);
}

TEST_F(ShadowMapperTest, BeforeItsFirstFitTheCasterVolumeIsPlanesFacingUpThroughTheOrigin) {
    tg::ShadowMapperModifier* made = mapper("colour");
    ASSERT_NE(made, nullptr);
    const tg::ShadowCasterVolume& volume = made->caster_volume();
    for (const kvl::FrustumPlane& plane : volume.planes) {
        EXPECT_EQ(plane.point, (kvl::Vector3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(plane.normal, (kvl::Vector3{0.0f, 0.0f, 1.0f}));
    }
    EXPECT_EQ(volume.direction, (kvl::Vector3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(volume.length, 0.0f);
}

TEST_F(ShadowMapperTest, DisabledShadowsOrNoShadowLightDrawNothing) {
    ASSERT_NE(mapper("colour"), nullptr);
    (*world.environment.render_settings)[idstring("shadow_quality")] = kvl::Variant("disabled");
    render();
    EXPECT_TRUE(device.clears.empty());
    kvl::Texture* map = generator->render_target(idstring("colour_map"));
    for (const auto& [index, target] : device.colour_bindings)
        EXPECT_NE(target, map) << "the map is never bound";
    EXPECT_TRUE(light.shadow_projections().empty());

    (*world.environment.render_settings)[idstring("shadow_quality")] = kvl::Variant("high");
    world.environment.camera = &viewer;
    world.environment.global_shadow_caster = nullptr;
    device.stored_user_word = 96;
    generator->render(device, {script});
    EXPECT_TRUE(device.clears.empty());
    EXPECT_EQ(device.stored_user_word, 96u);
    EXPECT_EQ(device.depth_bindings.back(), nullptr);
}

TEST_F(ShadowMapperTest, ScriptsSetTheExtrusionTheSnapFlagAndTheDepthVariables) {
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);
    generator = std::make_unique<tg::TextureGenerator>();
    generator->load(texgen_test::definition(R"(<t>
      <materials><material name="splits" unique="true"><variable name="split" type="vector3" value="0 0 0"/></material></materials>
      <render_targets><render_target name="map" width="64" height="64" format="R32F"/></render_targets>
      <effect name="e"><shadow_mapper dst="map" scriptable="shadow" material="splits">
        <partition viewport="0 0 1 1" depth_range_variable="split"/>
      </shadow_mapper></effect></t>)"), idstring("script_shadows.xml"));
    script = generator->create_effect_instance(idstring("e"), tg::EffectInstanceSetup{});
    ASSERT_NE(script, nullptr);
    script->push(L);
    lua_setglobal(L, "inst");
    const std::pair<const char*, const char*> cases[] = {
        {"inst:modifier('shadow').type_name", "ShadowMapperScriptInterface"},
        {"inst:modifier('shadow'):light_extrusion_distance()", "64000"},
        {"inst:modifier('shadow'):snap_to_texel_center()", "true"},
        {"(function() local m = inst:modifier('shadow') m:set_light_extrusion_distance(250) "
         "return m:light_extrusion_distance() end)()", "250"},
        {"(function() local m = inst:modifier('shadow') m:set_snap_to_texel_center(false) "
         "return m:snap_to_texel_center() end)()", "false"},
        {"inst:modifier('shadow'):visibility()", "true"},
        {"inst:modifier('shadow'):material().type_name", "Material"},
        // Stored as given: no range of their own.
        {"(function() local m = inst:modifier('shadow') m:set_light_extrusion_distance(-75.5) "
         "return m:light_extrusion_distance() end)()", "-75.5"},
        {"(function() local m = inst:modifier('shadow') m:set_light_extrusion_distance(1e30) "
         "return m:light_extrusion_distance() == 1e30 end)()", "true"},
        {"(function() local m = inst:modifier('shadow') m:set_light_extrusion_distance(250) "
         "return m:light_extrusion_distance() end)()", "250"},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(world_test::eval(L, code), expected) << code;
    const std::string refused =
        world_test::script_error(L, "inst:modifier('shadow'):set_light_extrusion_distance(1/0)");
    EXPECT_NE(refused.find("set_light_extrusion_distance"), std::string::npos) << refused;
    EXPECT_EQ(world_test::eval(L, "inst:modifier('shadow'):light_extrusion_distance()"), "250");

    auto* modifier = dynamic_cast<tg::ShadowMapperModifier*>(generator->instances().front()->modifiers().front().get());
    ASSERT_NE(modifier, nullptr);
    EXPECT_FLOAT_EQ(modifier->light_extrusion_distance(), 250.0f);
    EXPECT_FALSE(modifier->snap_to_texel_center());
    world_test::run(L, "inst:modifier('shadow'):material():set_variable('split', Vector3(100, 900, 0))");
    EXPECT_EQ(modifier->partition_depths(0), (std::pair<float, float>{100.0f, 900.0f}));

    tg::TextureEffectInstanceInterface::ModifierScriptInterface* object = script->modifier(idstring("shadow"));
    EXPECT_EQ(object->type_id(), 0x43137A7Bu);
    EXPECT_TRUE(object->is_a(0x0024AA91) && object->is_a(0x25656B3F) && object->is_a(0x43137A7B));
    generator.reset();
    EXPECT_NE(world_test::script_error(L, "inst:modifier('shadow')").find("without a live object"), std::string::npos)
        << "a destroyed instance reads as dead";
}

} // namespace texgen_shadow_mapper_test
} // namespace
