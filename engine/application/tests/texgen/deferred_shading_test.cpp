// The deferred-shading modifier as the generator makes it: its lights drawn
// farthest first, directional before all, each with the template its kind
// and bits choose; nothing drawn while dynamic lights are off or their
// setting is missing; the light models set up with the shared source once
// per file, the first load included; lights of a missing model skipped; the
// shared source's values; and the volume and depth-bounds states it writes
// through a Direct3D device's state cache.
#include "deferred_fixture.h"
#include "texgen_fixture.h"

#include "texgen/deferred_shading_modifier.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/korvel.h"
#include "korvelx/materials/render_template_database.h"
#include "korvelx/materials/texture.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/d3d9/d3d9_recording.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {
namespace texgen_deferred_shading_test {

using kvl::idstring;

const char* const templates_text = R"(<korvel_render_system><render_templates>
  <render_template name="omni"><technique name="default"><method name="M"/></technique></render_template>
  <render_template name="omni_specular"><technique name="default"><method name="M"/></technique></render_template>
  <render_template name="omni_projected"><technique name="default"><method name="M"/></technique></render_template>
  <render_template name="omni_specular_projected"><technique name="default"><method name="M"/></technique></render_template>
  <render_template name="spot"><technique name="default"><method name="M"/></technique></render_template>
  <render_template name="spot_specular_projected"><technique name="default"><method name="M"/></technique></render_template>
  <render_template name="sun"><technique name="default"><method name="M"/></technique></render_template>
  <render_template name="sun_specular"><technique name="default"><method name="M"/></technique></render_template>
</render_templates></korvel_render_system>)";

// An effect of one deferred-shading modifier over the named geometry file.
std::string definition_text(const std::string& geometry_file) {
    return R"(<t><render_targets>
      <render_target name="lit" width="16" height="8" format="A8R8G8B8"/>
      <render_target name="albedo" width="16" height="8" format="A8R8G8B8"/>
    </render_targets>
    <effect name="lights"><deferred_shading dst="lit" diffuse_texture="albedo"
      omni_rt="omni" omni_specular_rt="omni_specular" omni_cube_projection_rt="omni_projected"
      omni_specular_cube_projection_rt="omni_specular_projected" spot_rt="spot"
      spot_specular_projection_rt="spot_specular_projected" directional_rt="sun" directional_specular_rt="sun_specular"
      geometry_file=")" +
           geometry_file + R"(" omni_geometry="omni" spot_geometry="spot"/></effect></t>)";
}

// Each atom with the light being drawn when it came.
class LightRecordingDevice : public texgen_test::TexgenDevice {
public:
    void submit_indexed_atom(const kvl::RenderAtom& atom) override {
        drawn.push_back({tg::DeferredShadingModifier::shared_source().light, atom.render_template});
        TexgenDevice::submit_indexed_atom(atom);
    }
    void submit_atom(const kvl::RenderAtom& atom) override {
        drawn.push_back({tg::DeferredShadingModifier::shared_source().light, atom.render_template});
        TexgenDevice::submit_atom(atom);
    }

    std::vector<std::pair<const kvl::Light*, const kvl::RenderTemplate*>> drawn;
};

class DeferredShadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        own_threads = !kvl::ThreadManager::instance();
        if (own_threads)
            new kvl::ThreadManager("Main");
        folder = std::filesystem::temp_directory_path() / ("kvl_deferred_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "templates.xml") << templates_text;
        // Light geometry is cached for the process: each test reads a file of its own.
        geometry_file = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".korvel";
        std::ofstream(folder / geometry_file, std::ios::binary) << texgen_test::light_geometry_bytes();
        engine = std::make_unique<kvl::Korvel>();
        files = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(folder.string() + "/"));
        engine->render_templates.load_config(idstring("templates.xml"), 1);
        world.emplace();
        settings = world->environment.render_settings;
        (*settings)[idstring("dynamic_lights")] = kvl::Variant(true);
        tg::DeferredShadingModifier::reset_settings_caches();
        camera.set_near_range(10.0f);
        camera.set_far_range(10000.0f);
        camera.apply_controllers();
        world->environment.camera = &camera;
        world->environment.light_set = &lights;
    }
    void TearDown() override {
        generator.reset();
        world.reset();
        files.reset();
        engine.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (own_threads)
            delete kvl::ThreadManager::instance();
        tg::DeferredShadingModifier::reset_settings_caches();
    }

    tg::DeferredShadingModifier* make(const std::string& file) {
        if (!generator) {
            generator = std::make_unique<tg::TextureGenerator>();
            generator->load(texgen_test::definition(definition_text(file)), idstring("deferred.xml"));
        }
        last_instance = generator->create_effect_instance(idstring("lights"), tg::EffectInstanceSetup{});
        if (!last_instance)
            return nullptr;
        return dynamic_cast<tg::DeferredShadingModifier*>(generator->instances().back()->modifiers().at(0).get());
    }
    void render() { generator->render(world->device, {last_instance}); }
    kvl::RenderTemplate* named(const char* name) { return engine->render_templates.find(idstring(name)); }

    // A light of the kind at the position, shining along -z.
    kvl::Light* light(const char* properties, const kvl::Vector3& position, float range = 50.0f) {
        owned.push_back(std::make_unique<kvl::Light>());
        kvl::Light* made = owned.back().get();
        made->set_properties(properties);
        made->set_far_range(range);
        kvl::Matrix4 world_matrix = kvl::Matrix4::identity();
        world_matrix.set_row(1, {0.0f, -1.0f, 0.0f});
        world_matrix.set_row(2, {0.0f, 0.0f, -1.0f});
        world_matrix.set_row(3, position);
        made->set_world_transform(world_matrix);
        made->update_world_transform();
        made->update_shader_values();
        lights.add_light(made);
        return made;
    }

    struct World {
        World() {}
        kvl::RenderingEnvironment environment{false};
        kvl::RenderStateFreezer freezer{false};
        LightRecordingDevice device;
        LayerManager layers{&device};
    };

    bool own_threads = false;
    std::filesystem::path folder;
    std::string geometry_file;
    std::unique_ptr<kvl::Korvel> engine;
    std::unique_ptr<kvl::VirtualFileSystem> files;
    // The environment's own.
    kvl::VariantMap* settings = nullptr;
    std::optional<World> world;
    // The camera at the origin looking along +y.
    kvl::Camera camera;
    kvl::LightSet lights;
    std::vector<std::unique_ptr<kvl::Light>> owned;
    std::unique_ptr<tg::TextureGenerator> generator;
    tg::TextureEffectInstanceInterface* last_instance = nullptr;
};

TEST_F(DeferredShadingTest, LightsAreDrawnFarthestFirstDirectionalFirstWithTheTemplateOfTheirKindAndBits) {
    kvl::SimpleTexture projection;
    kvl::Light* near_omni = light("omni|specular", {0.0f, 100.0f, 0.0f});
    near_omni->set_projection_texture(&projection);
    kvl::Light* far_omni = light("omni", {0.0f, 200.0f, 0.0f});
    kvl::Light* sun = light("directional|specular", {0.0f, 0.0f, 0.0f});
    kvl::Light* spot = light("spot|specular", {0.0f, 150.0f, 20.0f}, 300.0f);
    spot->set_projection_texture(&projection);
    kvl::Light* shadow = light("omni", {0.0f, 300.0f, 0.0f});
    world->environment.global_shadow_caster = shadow;

    tg::DeferredShadingModifier* modifier = make(geometry_file);
    ASSERT_NE(modifier, nullptr);
    ASSERT_NE(modifier->omni_model(), nullptr);
    ASSERT_NE(modifier->spot_model(), nullptr);
    render();
    using Drawn = std::pair<const kvl::Light*, const kvl::RenderTemplate*>;
    const std::vector<Drawn> expected{{sun, named("sun_specular")},
                                      {far_omni, named("omni")},
                                      {spot, named("spot_specular_projected")},
                                      {near_omni, named("omni_specular_projected")}};
    EXPECT_EQ(world->device.drawn, expected);
    ASSERT_FALSE(world->device.colour_bindings.empty());
    EXPECT_EQ(world->device.colour_bindings.front().second, generator->render_target(idstring("lit")));
    // The omni volume stood at each light in turn.
    EXPECT_EQ(modifier->omni_model()->world_transform().translation(), (kvl::Vector3{0.0f, 100.0f, 0.0f}));
}

TEST_F(DeferredShadingTest, TheLightModelsCarryTheSharedSourceOnceFromTheFirstModifierOn) {
    tg::DeferredShadingModifier* first = make(geometry_file);
    ASSERT_NE(first, nullptr);
    for (kvl::Model* model : {first->omni_model(), first->spot_model()}) {
        ASSERT_NE(model, nullptr);
        const auto& layers = model->atom_parameters(0).layers;
        ASSERT_NE(layers, nullptr) << "the first modifier's models have the source";
        EXPECT_EQ(layers->sources().back(), &tg::DeferredShadingModifier::shared_source());
        EXPECT_TRUE(model->skip_frustum_test());
        EXPECT_TRUE(model->immediate());
    }
    tg::DeferredShadingModifier* second = make(geometry_file);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->omni_model(), first->omni_model()) << "one file for the process";
    EXPECT_EQ(first->omni_model()->atom_parameters(0).layers->sources().size(), 2u) << "material, then the source";
}

TEST_F(DeferredShadingTest, NothingIsDrawnWhileDynamicLightsAreOffOrTheirSettingIsMissing) {
    light("directional", {0.0f, 0.0f, 0.0f});
    light("omni", {0.0f, 200.0f, 0.0f});
    for (const std::optional<kvl::Variant>& value :
         {std::optional<kvl::Variant>(kvl::Variant(false)), std::optional<kvl::Variant>(kvl::Variant(std::string("yes"))),
          std::optional<kvl::Variant>()}) {
        tg::DeferredShadingModifier::reset_settings_caches();
        settings->erase(idstring("dynamic_lights"));
        if (value)
            (*settings)[idstring("dynamic_lights")] = *value;
        world->device.drawn.clear();
        world->device.colour_bindings.clear();
        kvl::LogCapture log;
        if (!generator) {
            ASSERT_NE(make(geometry_file), nullptr);
        }
        render();
        render();
        EXPECT_TRUE(world->device.drawn.empty());
        ASSERT_FALSE(world->device.colour_bindings.empty()) << "the destination is bound all the same";
        EXPECT_EQ(world->device.colour_bindings.front().second, generator->render_target(idstring("lit")));
        int warnings = 0;
        for (const kvl::LogCapture::Line& line : log.lines())
            warnings += line.channel == "WRN" && line.text.find("dynamic_lights") != std::string::npos;
        EXPECT_EQ(warnings, value && value->is_bool() ? 0 : 1) << "one line, not one a frame";
    }
}

TEST_F(DeferredShadingTest, AnUnreadableGeometryFileWarnsAndItsLightsAreSkipped) {
    kvl::Light* sun = light("directional", {0.0f, 0.0f, 0.0f});
    light("omni", {0.0f, 200.0f, 0.0f});
    light("spot", {0.0f, 200.0f, 0.0f}, 300.0f);
    kvl::LogCapture log;
    tg::DeferredShadingModifier* modifier = make("no_such_lights.korvel");
    ASSERT_NE(modifier, nullptr);
    EXPECT_TRUE(log.contains("WRN", "[DeferredShadingModifier::ModelLoader] Failed loading korvel file: "
                                    "no_such_lights.korvel"));
    EXPECT_EQ(modifier->omni_model(), nullptr);
    EXPECT_EQ(modifier->spot_model(), nullptr);
    render();
    using Drawn = std::pair<const kvl::Light*, const kvl::RenderTemplate*>;
    EXPECT_EQ(world->device.drawn, (std::vector<Drawn>{{sun, named("sun")}}));
}

TEST_F(DeferredShadingTest, TheSharedSourceGivesTheValuesOfTheLightAndCameraBeingDrawn) {
    kvl::Light* spot = light("spot", {10.0f, 20.0f, 30.0f}, 500.0f);
    spot->set_spot_angle_start(60.0f);
    spot->set_spot_angle_end(90.0f);
    spot->set_color({0.5f, 0.25f, 1.0f});
    spot->set_multiplier(2.0f);
    spot->set_specular_multiplier(3.0f);
    spot->set_near_range(40.0f);
    spot->set_falloff_exponent(2.5f);
    tg::DeferredShadingModifier::DeferredCustomSP& source = tg::DeferredShadingModifier::shared_source();
    source.light = spot;
    source.camera = &camera;
    const float half_end = 3.14159265f / 4.0f, half_start = 3.14159265f / 6.0f;
    const struct {
        const char* name;
        float value;
    } scalars[] = {{"light_falloff", 1.0f / 500.0f},
                   {"light_falloff_exponent", 2.5f},
                   {"light_start", 40.0f},
                   {"omni_scale", 500.0f * 1.074f * 0.01f},
                   {"spot_angle_falloff", 1.0f - std::cos(half_end)},
                   {"spot_angle_falloff_start", 1.0f - std::cos(half_start)},
                   {"spot_angle_falloff_end", 1.0f - std::cos(half_end)},
                   {"spot_projection_scale", 1.0f / (1.0f + 0.0001f)},
                   {"no_such_variable", 0.0f}};
    for (const auto& expected : scalars)
        EXPECT_NEAR(source.scalar(idstring(expected.name)), expected.value, 1e-5f) << expected.name;
    const struct {
        const char* name;
        kvl::Vector3 value;
    } vectors[] = {{"light_position", {10.0f, 20.0f, 30.0f}},
                   {"light_color", {1.0f, 0.5f, 2.0f}},
                   {"light_specular_color", {3.0f, 1.5f, 6.0f}},
                   {"light_direction", {0.0f, 0.0f, 1.0f}},
                   {"spot_scale", {5.0f, 5.0f, 5.0f}},
                   {"no_such_variable", {0.0f, 0.0f, 0.0f}}};
    for (const auto& expected : vectors) {
        const kvl::Vector3 got = source.vector(idstring(expected.name));
        EXPECT_NEAR(got.x, expected.value.x, 1e-5f) << expected.name;
        EXPECT_NEAR(got.y, expected.value.y, 1e-5f) << expected.name;
        EXPECT_NEAR(got.z, expected.value.z, 1e-5f) << expected.name;
    }
    const kvl::Matrix4& p = camera.render_projection();
    const kvl::Vector3 unprojection = source.vector(idstring("unprojection"));
    EXPECT_FLOAT_EQ(unprojection.x * p.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(unprojection.y * p.m[1][1], 1.0f);
    EXPECT_EQ(unprojection.z, 1.0f);
    // The light's rotation turned back: its axes x (1, 0, 0), y (0, -1, 0), z (0, 0, -1) as columns.
    const kvl::Matrix4 rotation = source.matrix(idstring("light_matrix"));
    EXPECT_EQ(rotation.row(1), (kvl::Vector3{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(rotation.row(2), (kvl::Vector3{0.0f, 0.0f, -1.0f}));
    EXPECT_EQ(rotation.translation(), (kvl::Vector3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(source.matrix(idstring("vm")), camera.render_view());
    EXPECT_EQ(source.matrix(idstring("no_such_variable")), kvl::Matrix4::identity());
    EXPECT_EQ(source.texture(idstring("light_texture")), nullptr);
    EXPECT_EQ(source.variable_type(idstring("light_matrix")), kvl::VARIABLE_MATRIX4);
    EXPECT_EQ(source.variable_type(idstring("spot_attenuation_texture")), kvl::VARIABLE_TEXTURE);
    source.light = nullptr;
    source.camera = nullptr;
}

// On a Direct3D device over the recording twin, with the depth-bounds
// capability injected (the GL layer refuses it): the volume states and the
// bounds of the light's far reach land in the device's state cache.
TEST_F(DeferredShadingTest, VolumeAndDepthBoundsStatesGoThroughTheDevicesStateCache) {
    generator.reset();
    world.reset();
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    d3d9::recording::Recording recording;
    kvl::RenderDeviceResourceInterface resources;
    kvl::RenderingEnvironment environment(false);
    kvl::RenderStateFreezer freezer(false);
    kvl::VariantMap capabilities;
    environment.capabilities = &capabilities;
    (*environment.render_settings)[idstring("dynamic_lights")] = kvl::Variant(true);
    environment.camera = &camera;
    environment.light_set = &lights;
    kvl::wd3d::D3DRenderDevice device;
    device.set_capability_map(&capabilities);
    kvl::wd3d::D3DRenderDeviceParameters parameters;
    parameters.resolution_size[0] = 32;
    parameters.resolution_size[1] = 16;
    parameters.windowed_mode = true;
    ASSERT_TRUE(device.set_up_mode(parameters));
    // Injected over what the device found.
    capabilities[idstring("nv_depth_bound_test")] = kvl::Variant(true);
    tg::DeferredShadingModifier::reset_settings_caches();
    {
        LayerManager layers{&device};
        kvl::Light* omni = light("omni", {0.0f, 1000.0f, 0.0f}, 100.0f);
        tg::DeferredShadingModifier* modifier = make(geometry_file);
        ASSERT_NE(modifier, nullptr);
        const auto state = [&](uint32_t number) { return device.state_shadow().render_state(number); };
        const auto bound = [&](uint32_t number) {
            const uint32_t bits = state(number);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        };
        // The far bound of a reach h along the view axis, near 10 and far 10000.
        const auto expected_bound = [](float h) { return 10000.0f / 9990.0f * (1.0f - 10.0f / h); };
        device.begin_scene();
        generator->render(device, {last_instance});
        EXPECT_EQ(state(180), 0x4244564Eu) << "NVDB";
        EXPECT_EQ(state(22), 2u);
        EXPECT_EQ(state(23), 4u);
        EXPECT_EQ(bound(182), 0.0f);
        EXPECT_NEAR(bound(183), expected_bound(1000.0f + 100.0f), 1e-5f);

        // The viewer inside the sphere: drawn from inside with greater-equal.
        kvl::Matrix4 near_place = omni->world_transform();
        near_place.set_row(3, {0.0f, 60.0f, 0.0f});
        omni->set_world_transform(near_place);
        omni->update_world_transform();
        generator->render(device, {last_instance});
        EXPECT_EQ(state(22), 3u);
        EXPECT_EQ(state(23), 7u);
        EXPECT_NEAR(bound(183), expected_bound(60.0f + 100.0f), 1e-5f);

        // A spot ahead pointing away: its tip at 1200, the far end's radius 200 tan 35 degrees.
        lights.remove_light(omni);
        kvl::Light* spot = light("spot", {0.0f, 1000.0f, 0.0f}, 200.0f);
        kvl::Matrix4 away = kvl::Matrix4::identity();
        away.set_row(0, {1.0f, 0.0f, 0.0f});
        away.set_row(1, {0.0f, 0.0f, 1.0f});
        away.set_row(2, {0.0f, -1.0f, 0.0f});
        away.set_row(3, {0.0f, 1000.0f, 0.0f});
        spot->set_world_transform(away);
        spot->update_world_transform();
        device.state_shadow().set_render_state(7, 0);
        generator->render(device, {last_instance});
        EXPECT_EQ(state(7), 1u);
        EXPECT_EQ(state(22), 2u);
        EXPECT_EQ(state(23), 4u);
        EXPECT_NEAR(bound(183), expected_bound(1200.0f + 200.0f * std::tan(35.0f * 3.14159265f / 180.0f)), 1e-5f);
        generator.reset();
    }
    tg::DeferredShadingModifier::shared_source().light = nullptr;
    tg::DeferredShadingModifier::shared_source().camera = nullptr;
}

} // namespace texgen_deferred_shading_test
} // namespace
