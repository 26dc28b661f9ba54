// Water samplers of units spawned on a started game: the loader reads the
// "water_sampler" elements, the scene model makes one object each under its
// surface object, and the sine waves of a material answer heights, normals,
// velocities and crossings against closed forms.
#include "../game_world_fixture.h"

#include "application/application.h"
#include "scene/materials/material_shader_variables.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader_data.h"
#include "scene/models/water_sampler.h"
#include "world/unit.h"

#include "korvelx/materials/material.h"
#include "korvelx/scene/object3d.h"

#include <gmock/gmock.h>

#include <cmath>
#include <string>

namespace water_sampler_test {

using kvl::idstring;
using testing::HasSubstr;

constexpr float PI = 3.14159265f;
// The test wave: 100 cm long, 20 cm high, 10 cm/s along +x, steepness 1;
// velocity, lift and backdraft scales 2, 3 and 5.
constexpr float LENGTH = 100.0f;
constexpr float HEIGHT = 20.0f;
constexpr float SPEED = 10.0f;
constexpr float SV = 2.0f;
constexpr float SL = 3.0f;
constexpr float Z0 = 250.0f;

std::string pool(const std::string& sampler) {
    return R"(<dynamic_object><korvel file="units/pool.korvel" orientation_object="root" materials="water_config"/>)"
           R"(<object name="root"/><object name="surface"/><object name="volume"/>)" +
           sampler + "</dynamic_object>";
}

const char* const SCALES =
    R"(physics_velocity_scale="sv" physics_lift_velocity_scale="sl" physics_backdraft_velocity_scale="sb")";

std::string sin_sampler(const std::string& name, const std::string& material, const std::string& wave,
                        const std::string& surface = "surface") {
    return R"(<water_sampler name=")" + name + R"(" water_volume="volume" water_surface=")" + surface +
           R"(" type="simple_sin" material=")" + material + "\" " + SCALES + ">" + wave + "</water_sampler>";
}

const char* const WATER_MATERIALS = R"(<materials>
    <material name="water">
      <variable name="sv" type="scalar" value="2"/><variable name="sl" type="scalar" value="3"/>
      <variable name="sb" type="scalar" value="5"/><variable name="dir" type="vector3" value="3 0 7"/>
      <variable name="len" type="scalar" value="100"/><variable name="amp" type="scalar" value="20"/>
      <variable name="speed" type="scalar" value="10"/><variable name="steep" type="scalar" value="1"/>
      <variable name="zero" type="scalar" value="0"/><variable name="half" type="scalar" value="0.5"/>
    </material>
    <material name="no_scales"/>
    <material name="vector_scale"><variable name="sv" type="vector3" value="1 0 0"/>
      <variable name="sl" type="scalar" value="0"/><variable name="sb" type="scalar" value="0"/></material>
  </materials>)";

class WaterSamplerTest : public kvl_test::GameWorldFixture {
protected:
    void SetUp() override {
        kvl_test::GameWorldFixture::SetUp();
        write_start("units/pool.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file({"root", "surface", "volume"}, {})));
        write_start("materials/water.xml", WATER_MATERIALS);
        const std::string wave = R"(<wave direction="dir" length="len" height="amp" velocity="speed" steepness="steep"/>)";
        const std::pair<const char*, std::string> objects[] = {
            {"pool", sin_sampler("waves", "water", wave)},
            {"still", R"(<water_sampler name="still" water_volume="volume" water_surface="surface" type="flat"/>)"},
            {"surfaceless", sin_sampler("lost", "water", wave, "nowhere")},
            {"calm", sin_sampler("calm", "water", R"(<wave direction="dir" length="zero" height="amp"/>)")},
            {"trough", sin_sampler("trough", "water",
                                   R"(<wave direction="dir" length="len" height="amp" velocity="speed" steepness="half"/>)")},
            {"dry", sin_sampler("dry", "desert", wave)},
            {"unscaled", sin_sampler("unscaled", "no_scales", "")},
            {"vector_scaled", sin_sampler("odd", "vector_scale", "")},
        };
        std::vector<std::pair<std::string, std::string>> units;
        for (const auto& [name, sampler] : objects) {
            write_start(std::string("data/objects/") + name + ".xml", pool(sampler));
            units.push_back({name, std::string(R"(<unit slot="6" object=")") + name + R"(.xml"/>)"});
        }
        start_game(kvl_test::loader_entry("material_config", "water_config", "materials/water.xml"));
        start_physics();
        start_world(units);
    }
    // The unit's one sampler, its surface at height z.
    WaterSampler* sampler_of(const std::string& type, float z = Z0) {
        Unit* unit = spawn(type, "Vector3(0, 0, " + std::to_string(z) + "), Rotation()");
        if (!unit || !unit->scene_model() || unit->scene_model()->water_samplers().size() != 1)
            return nullptr;
        return unit->scene_model()->water_samplers()[0];
    }
    kvl::Material& material_of(WaterSampler& sampler) {
        return *static_cast<SinWater*>(sampler.sampler())->material();
    }
    // The material's clock stopped at t, read from the next frame on.
    void at_time(kvl::Material& material, float t) {
        material.pause();
        material.set_time(t);
        application->advance_frame_count();
    }
    void set_scalar(kvl::Material& material, const char* name, float value) {
        auto* variable = dynamic_cast<ScalarShaderVariable*>(material.scalar_map()->find(idstring(name)));
        ASSERT_NE(variable, nullptr) << name;
        variable->set(value);
    }
    WaterSample sample(WaterSampler& sampler, float x, float y, float z = 0.0f) {
        WaterSample out;
        sampler.sample(out, kvl::Vector3(x, y, z));
        return out;
    }
    // 10 (cos kx + 1) above the base: the test wave's crest at x = 0 at time 2.5.
    static float crest_height(float x) { return Z0 + HEIGHT * 0.5f * (std::cos(2.0f * PI / LENGTH * x) + 1.0f); }
};

TEST_F(WaterSamplerTest, TheLoaderKeepsEveryDescriptionAndTheModelMakesAnObjectOfEach) {
    SceneModelLoader loader;
    SceneModelLoader::DynamicObjectData* data = loader.load_object_file("pool.xml", true, idstring());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->_water_samplers.size(), 1u);
    const WaterSamplerDesc& desc = *data->_water_samplers[0];
    EXPECT_EQ(desc.name, idstring("waves"));
    EXPECT_EQ(desc.water_volume, idstring("volume"));
    EXPECT_EQ(desc.water_surface, idstring("surface"));
    EXPECT_EQ(desc.kind, WaterSamplerDesc::SIMPLE_SIN);
    EXPECT_EQ(desc.sin_params.material, idstring("water"));
    EXPECT_EQ(desc.sin_params.physics_backdraft_velocity_scale_variable, idstring("sb"));
    ASSERT_EQ(desc.sin_params.waves.size(), 1u);
    EXPECT_EQ(desc.sin_params.waves[0].steepness, idstring("steep"));
    // Another type is kept too, as no wave model.
    SceneModelLoader::DynamicObjectData* still = loader.load_object_file("still.xml", true, idstring());
    ASSERT_NE(still, nullptr);
    ASSERT_EQ(still->_water_samplers.size(), 1u);
    EXPECT_EQ(still->_water_samplers[0]->kind, WaterSamplerDesc::NONE);

    Unit* unit = spawn("pool", "Vector3(0, 0, 250), Rotation()");
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(unit->scene_model()->water_samplers().size(), 1u);
    WaterSampler* sampler = unit->scene_model()->water_samplers()[0];
    EXPECT_EQ(unit->scene_model()->object(idstring("waves")), sampler);
    EXPECT_TRUE(sampler->is_a(WaterSampler::TYPE_ID));
    EXPECT_TRUE(sampler->is_a(kvl::Object3D::TYPE_ID));
    ASSERT_NE(sampler->water_surface(), nullptr);
    EXPECT_EQ(sampler->parent(), sampler->water_surface());
    ASSERT_NE(sampler->water_volume(), nullptr);
    EXPECT_EQ(sampler->water_volume()->name(), idstring("volume"));
    EXPECT_FLOAT_EQ(sampler->world_transform().m[3][2], 250.0f);
    EXPECT_NE(dynamic_cast<SinWater*>(sampler->sampler()), nullptr);
    // Scripts see it as an object of the unit.
    EXPECT_EQ(world_test::eval(L, "last:get_objects('waves')[1]:name()"), "waves");

    WaterSampler* flat = sampler_of("still");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->name(), idstring("still"));
    EXPECT_EQ(flat->sampler(), nullptr);
}

TEST_F(WaterSamplerTest, OneWaveOfSteepnessOneRangesFromTheBaseToItsHeightOverTime) {
    WaterSampler* sampler = sampler_of("pool");
    ASSERT_NE(sampler, nullptr);
    kvl::Material& material = material_of(*sampler);
    const float k = 2.0f * PI / LENGTH;
    // theta = k v t at the origin: a crest at 2.5 s, a trough at 7.5 s.
    struct Case {
        float t;
        float height;
    };
    for (const Case& c : {Case{2.5f, Z0 + HEIGHT}, Case{7.5f, Z0}, Case{0.0f, Z0 + HEIGHT / 2}}) {
        at_time(material, c.t);
        ASSERT_NEAR(material.script_time(), c.t, 1e-6f);
        EXPECT_NEAR(sample(*sampler, 0, 0).height, c.height, 1e-3f) << c.t;
    }
    // The crest: flat, rising at 0, carried along +x at v S_v.
    at_time(material, 2.5f);
    WaterSample crest = sample(*sampler, 0, 0);
    EXPECT_NEAR(crest.normal.x, 0.0f, 1e-5f);
    EXPECT_NEAR(crest.normal.z, 1.0f, 1e-5f);
    const float share = LENGTH / (LENGTH + 0.0001f);
    EXPECT_NEAR(crest.velocity.x, SPEED * SV * share, 1e-3f);
    EXPECT_NEAR(crest.velocity.z, 0.0f, 1e-3f);
    // Half way up at time 0: slope g = h k / 4, rising at W = h k v / 2,
    // lifted along the normal by S_l; the backdraft term is clamped away.
    at_time(material, 0.0f);
    WaterSample rising = sample(*sampler, 0, 0);
    const float g = HEIGHT * 0.5f * k * 0.5f;
    const float len = std::sqrt(1.0f + g * g);
    EXPECT_NEAR(rising.normal.x, g / len, 1e-5f);
    EXPECT_NEAR(rising.normal.z, 1.0f / len, 1e-5f);
    const float w = HEIGHT * k * SPEED * 0.5f;
    EXPECT_NEAR(rising.velocity.x, (SPEED * SV + g / len * w * SL) * share, 1e-3f);
    EXPECT_NEAR(rising.velocity.z, (1.0f / len * w * SL) * share, 1e-3f);
    // A quarter length along the wave at time 0 is its trough.
    EXPECT_NEAR(sample(*sampler, LENGTH / 4, 0).height, Z0, 1e-3f);
}

TEST_F(WaterSamplerTest, TheMaterialIsReadOnceAFrame) {
    WaterSampler* sampler = sampler_of("pool");
    ASSERT_NE(sampler, nullptr);
    kvl::Material& material = material_of(*sampler);
    at_time(material, 2.5f);
    EXPECT_NEAR(sample(*sampler, 0, 0).height, Z0 + HEIGHT, 1e-3f);
    set_scalar(material, "amp", 40.0f);
    material.set_time(7.5f);
    EXPECT_NEAR(sample(*sampler, 0, 0).height, Z0 + HEIGHT, 1e-3f) << "same frame";
    material.set_time(2.5f);
    application->advance_frame_count();
    EXPECT_NEAR(sample(*sampler, 0, 0).height, Z0 + 40.0f, 1e-3f) << "next frame";
}

TEST_F(WaterSamplerTest, IntersectFindsTheWaterBetweenEndsOnBothSides) {
    WaterSampler* sampler = sampler_of("pool");
    ASSERT_NE(sampler, nullptr);
    at_time(material_of(*sampler), 2.5f);
    kvl::Vector3 out(-1, -1, -1);
    EXPECT_FALSE(sampler->intersect({0, 0, 400}, {10, 0, 500}, 0.01f, out));
    EXPECT_FALSE(sampler->intersect({0, 0, 100}, {10, 0, 200}, 0.01f, out));
    EXPECT_EQ(out.x, -1.0f) << "left untouched";
    for (const float tolerance : {0.01f, 0.0f, -1.0f}) {
        ASSERT_TRUE(sampler->intersect({0, 0, 400}, {30, 0, 200}, tolerance, out)) << tolerance;
        EXPECT_NEAR(out.z, crest_height(out.x), 1e-3f) << tolerance;
        EXPECT_NEAR(out.y, 0.0f, 1e-6f);
        // On the segment, where it meets the water.
        const float segment_z = 400.0f - 200.0f * out.x / 30.0f;
        EXPECT_NEAR(segment_z, out.z, 0.2f) << tolerance;
    }
    // A vertical segment stops at its first midpoint.
    ASSERT_TRUE(sampler->intersect({5, 0, 400}, {5, 0, 100}, 0.01f, out));
    EXPECT_FLOAT_EQ(out.x, 5.0f);
    EXPECT_NEAR(out.z, crest_height(5.0f), 1e-3f);
}

TEST_F(WaterSamplerTest, GuardedCasesGiveStillWaterOrNoCrossing) {
    struct Case {
        const char* type;
        float height;
        float velocity_x;
    };
    const float share = LENGTH / (LENGTH + 0.0001f);
    // No wave model; waves but no surface (base 0); a wave without length.
    const Case cases[] = {{"still", Z0, 0.0f}, {"surfaceless", 0.0f, 0.0f}, {"calm", Z0, 0.0f}};
    for (const Case& c : cases) {
        WaterSampler* sampler = sampler_of(c.type);
        ASSERT_NE(sampler, nullptr) << c.type;
        const WaterSample s = sample(*sampler, 3, 4, 100);
        EXPECT_FLOAT_EQ(s.height, c.height) << c.type;
        EXPECT_FLOAT_EQ(s.normal.z, 1.0f) << c.type;
        EXPECT_FLOAT_EQ(s.velocity.x, c.velocity_x) << c.type;
        EXPECT_FLOAT_EQ(s.velocity.z, 0.0f) << c.type;
        kvl::Vector3 out;
        const bool crosses = sampler->intersect({0, 0, c.height + 100}, {0, 0, c.height - 100}, 0.01f, out);
        EXPECT_EQ(crosses, std::string(c.type) == "calm") << c.type;
    }
    // Steepness 0.5 at the trough (s = 0): no infinite rise.
    WaterSampler* trough = sampler_of("trough");
    ASSERT_NE(trough, nullptr);
    at_time(material_of(*trough), 0.0f);
    const WaterSample s = sample(*trough, LENGTH / 4, 0);
    EXPECT_NEAR(s.height, Z0, 1e-3f);
    EXPECT_TRUE(std::isfinite(s.velocity.x) && std::isfinite(s.velocity.z) && std::isfinite(s.normal.x));
    EXPECT_NEAR(s.velocity.x, SPEED * SV * share, 1e-3f);
    EXPECT_NEAR(s.velocity.z, 0.0f, 1e-3f);
}

TEST_F(WaterSamplerTest, AMissingMaterialOrScaleRaisesWhileTheModelIsMade) {
    const std::pair<const char*, const char*> cases[] = {
        {"dry", "[WaterSampler::SinWater] Failed looking up material: desert"},
        {"unscaled", "Failed looking up: sv in material: no_scales"},
        {"vector_scaled", "Failed looking up: sv in material: vector_scale"},
    };
    for (const auto& [type, message] : cases)
        EXPECT_THAT(world_test::script_error(L, std::string("World:spawn_unit('") + type +
                                                     "', Vector3(0, 0, 0), Rotation())"),
                    HasSubstr(message))
            << type;
}

} // namespace water_sampler_test
