#include "korvelx/const_controllers.h"
#include "korvelx/light.h"
#include "korvelx/light_intensity_db.h"
#include "korvelx/light_set.h"
#include "korvelx/object_factory.h"

#include "../maths/maths_expect.h"
#include "failure_text.h"
#include "object_file.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kvl::Light;
using kvl::LightSet;
using kvl::Vector3;
using kvl_test::failure_of;
using kvl_test::near;

TEST(LightValues, DefaultBlockAndDerivedValues) {
    Light light;
    const kvl::LightValues& v = light.values();
    const float block[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 5000, 1.0471976f, 1.2217305f, 1};
    float actual[15];
    std::memcpy(actual, &v, sizeof actual);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(actual[i], block[i]) << i;
    EXPECT_EQ(light.kind(), Light::OMNI);
    EXPECT_EQ(light.derived().far_range_squared, 25e6f);
    EXPECT_EQ(light.derived().inverse_far_range_squared, 1.0f / 25e6f);
    EXPECT_EQ(light.derived().total_intensity, 3.0f);
}

TEST(LightValues, SettersRecomputeTheDerivedValues) {
    struct Case {
        const char* what;
        void (*change)(Light&);
        Vector3 final_color;
        float total, inverse_range;
    } cases[] = {
        {"colour and multiplier",
         [](Light& l) {
             l.set_color({0.5f, 0.25f, 1});
             l.set_multiplier(4);
         },
         {2, 1, 4}, 7, 1.0f / 25e6f},
        {"disabled",
         [](Light& l) {
             l.set_multiplier(9);
             l.set_enabled(false);
         },
         {0, 0, 0}, 0, 1.0f / 25e6f},
        {"far range 0", [](Light& l) { l.set_far_range(0); }, {1, 1, 1}, 3, 0},
        {"far range 10", [](Light& l) { l.set_far_range(10); }, {1, 1, 1}, 3, 0.01f},
    };
    for (const Case& c : cases) {
        Light light;
        c.change(light);
        const kvl::LightValues& v = light.values();
        EXPECT_TRUE(near({v.final_color[0], v.final_color[1], v.final_color[2]}, c.final_color, 0.0f)) << c.what;
        EXPECT_EQ(light.derived().total_intensity, c.total) << c.what;
        EXPECT_FLOAT_EQ(light.derived().inverse_far_range_squared, c.inverse_range) << c.what;
    }
}

TEST(LightValues, TheIntensityDatabaseScalesTheFinalColour) {
    Light before;
    {
        kvl::LightIntensityDB db(0.5f);
        Light light;
        light.set_multiplier(2);
        EXPECT_EQ(light.values().final_color[0], 1.0f);
        EXPECT_EQ(light.derived().total_intensity, 3.0f);
    }
    Light after;
    after.set_multiplier(2);
    EXPECT_EQ(after.values().final_color[0], 2.0f) << "no database, no scale";
}

TEST(LightValues, SpotAnglesInDegreesOutside) {
    Light light;
    light.set_spot_angle_start(30);
    light.set_spot_angle_end(45);
    EXPECT_NEAR(light.values().spot_angle_start, 0.5235988f, 1e-6f);
    EXPECT_NEAR(light.spot_angle_start(), 30.0f, 1e-4f);
    EXPECT_NEAR(light.spot_angle_end(), 45.0f, 1e-4f);
}

TEST(LightProperties, WordsSetKindAndFlags) {
    struct Case {
        const char* text;
        uint32_t kind, flags;
        const char* back;
    } cases[] = {
        {"spot|specular", Light::SPOT, 8, "spot|specular"},
        {"shadowcaster", Light::OMNI, 2, "omni|shadow_caster"},
        {"directional|shadow_caster|soft_shadow_caster", Light::DIRECTIONAL, 0x42,
         "directional|shadow_caster|soft_shadow_caster"},
        // The last kind wins; unknown and differently cased words are ignored.
        {"spot|Specular|bright||ambient_cube", Light::AMBIENT_CUBE, 0, "ambient_cube"},
        {"clipped_omni|specular|shadow_caster", Light::CLIPPED_OMNI, 10, "clipped_omni|specular|shadow_caster"},
    };
    for (const Case& c : cases) {
        Light light;
        light.set_properties(c.text);
        EXPECT_EQ(light.kind(), c.kind) << c.text;
        EXPECT_EQ(light.flags(), c.flags) << c.text;
        EXPECT_EQ(light.properties(), c.back) << c.text;
    }
    // Flags are only ever added.
    Light light;
    light.set_properties("specular");
    light.set_properties("omni|shadow_caster");
    EXPECT_EQ(light.flags(), 10u);
    // A kind outside 1 to 5 with no flags has no word at all.
    light.set_kind(9);
    EXPECT_EQ(light.properties(), "specular|shadow_caster");
    Light bare;
    bare.set_kind(0);
    EXPECT_EQ(bare.properties(), "");
}

TEST(LightAmbientCube, SidesZeroToFiveOnly) {
    Light light;
    light.set_ambient_cube_side(5, {0.1f, 0.2f, 0.3f});
    EXPECT_TRUE(near(light.ambient_cube_side(5), {0.1f, 0.2f, 0.3f}, 0.0f));
    EXPECT_EQ(light.render_ambient_cube()[5][3], 1.0f);
    EXPECT_TRUE(near(light.ambient_cube_side(0), {0, 0, 0}, 0.0f));
    EXPECT_NE(failure_of([&] { light.set_ambient_cube_side(6, {1, 1, 1}); }), "no failure");
    EXPECT_NE(failure_of([&] { light.ambient_cube_side(6); }), "no failure");
    EXPECT_NE(failure_of([&] { light.ambient_cube_side(uint32_t(-1)); }), "no failure");
}

TEST(LightControllers, ChannelsDriveColourMultiplierRangeAndSpot) {
    kvl::ConstVector3Controller color;
    color.value = {0.5f, 0.5f, 0};
    kvl::ConstFloatController multiplier, range, start, end;
    multiplier.value = 2;
    range.value = 10;
    start.value = 0.25f;
    end.value = 0.5f;
    Light light;
    light.set_controllers({nullptr, nullptr, &color, &multiplier, &range, &start, &end});
    light.apply_controllers();
    EXPECT_TRUE(near(light.color(), {0.5f, 0.5f, 0}, 0.0f));
    EXPECT_EQ(light.values().final_color[0], 1.0f);
    EXPECT_EQ(light.far_range(), 10.0f);
    EXPECT_FLOAT_EQ(light.derived().inverse_far_range_squared, 0.01f);
    EXPECT_EQ(light.values().spot_angle_start, 0.25f);
    EXPECT_EQ(light.values().spot_angle_end, 0.5f);
    // A colour set by script is no longer driven.
    light.set_color({0, 0, 1});
    light.apply_controllers();
    EXPECT_TRUE(near(light.color(), {0, 0, 1}, 0.0f));
}

TEST(LightRenderSide, ThreadedRenderingSeesValuesAtFreeze) {
    kvl::RenderStateObject::set_threaded_rendering(true);
    struct Restore {
        ~Restore() { kvl::RenderStateObject::set_threaded_rendering(false); }
    } restore;
    Light light;
    LightSet set;
    light.freeze(light.take_pending_flags());
    light.set_multiplier(3);
    EXPECT_EQ(light.render_values().multiplier, 1.0f);
    EXPECT_EQ(light.take_pending_flags() & Light::FREEZE_VALUES, Light::FREEZE_VALUES);
    light.freeze(Light::FREEZE_VALUES);
    EXPECT_EQ(light.render_values().multiplier, 3.0f);
    EXPECT_EQ(light.render_derived().total_intensity, 9.0f);

    set.add_light(&light);
    EXPECT_TRUE(set.render_lights().empty());
    set.freeze(set.take_pending_flags());
    EXPECT_EQ(set.render_lights().size(), 1u);
}

TEST(LightSets, AddTwiceRemoveOnceClear) {
    Light a, b;
    LightSet set;
    set.add_light(&a);
    set.add_light(&b);
    set.add_light(&a);
    set.remove_light(&a);
    EXPECT_EQ(set.lights(), (std::vector<Light*>{&b, &a}));
    Light absent;
    set.remove_light(&absent);
    EXPECT_EQ(set.lights().size(), 2u);
    EXPECT_EQ(set.render_lights().size(), 2u) << "without threading the render side reads the list";
    set.clear();
    EXPECT_TRUE(set.lights().empty());
    EXPECT_TRUE(set.is_a(0x33552583) && set.is_a(0x2EB43C77) && set.is_a(0x63BE3013));
    EXPECT_EQ(set.clone(), nullptr);
}

struct LightFiles : ::testing::Test {
    LightFiles() {
        factory.register_type(Light::TYPE_ID, &kvl::create_persistent<Light>);
        factory.register_type(LightSet::TYPE_ID, &kvl::create_persistent<LightSet>);
    }
    kvl::ObjectFactory factory;
};

TEST_F(LightFiles, ALightWithEveryFieldRoundTrips) {
    Light light;
    light.set_name("lamp");
    light.set_local_position({1, 2, 3});
    light.set_enabled(false);
    light.set_properties("spot|specular|soft_shadow_caster");
    light.set_color({0.2f, 0.4f, 0.6f});
    light.set_near_range(2);
    light.set_far_range(300);
    light.set_spot_angle_start(20);
    light.set_spot_angle_end(40);
    kvl::Object3D node;
    node.set_name("lamp");
    node.set_local_position({1, 2, 3});
    kvl::CloneMapping ids;
    const std::string record = kvl::test::record_of(light, ids);
    const std::string node_record = kvl::test::record_of(node, ids);
    ASSERT_EQ(record.size(), node_record.size() + 1 + 4 + 16 + 16 + 4);
    EXPECT_EQ(record.substr(0, node_record.size()), node_record);
    EXPECT_EQ(record[node_record.size()], '\0') << "enabled";

    const std::string file = kvl::test::write_object_file({{&light, 3}});
    const auto loaded = kvl::test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(kvl::test::rewrite_object_file(loaded, {3}), file);
    auto* read = dynamic_cast<Light*>(loaded[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->kind(), Light::SPOT);
    EXPECT_EQ(read->flags(), 0x48u);
    EXPECT_FALSE(read->enabled());
    EXPECT_NEAR(read->spot_angle_end(), 40.0f, 1e-4f);
    EXPECT_FLOAT_EQ(read->derived().inverse_far_range_squared, 1.0f / 90000.0f);
}

TEST_F(LightFiles, ALightSetOfThreeLightsKeepsItsOrder) {
    Light a, b, c;
    LightSet set;
    set.set_name("room");
    for (Light* light : {&b, &c, &a})
        set.add_light(light);
    const std::string file = kvl::test::write_object_file({{&a, 1}, {&b, 2}, {&c, 3}, {&set, 4}});
    kvl::CloneMapping ids;
    ids.add_reference_id(&a, 1);
    ids.add_reference_id(&b, 2);
    ids.add_reference_id(&c, 3);
    EXPECT_EQ(kvl::test::record_of(set, ids), std::string("room\0", 5) + kvl_test::words({3, 2, 3, 1}));

    const auto loaded = kvl::test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 4u);
    auto* read = dynamic_cast<LightSet*>(loaded[3].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->lights(), (std::vector<Light*>{static_cast<Light*>(loaded[1].get()),
                                                   static_cast<Light*>(loaded[2].get()),
                                                   static_cast<Light*>(loaded[0].get())}));
    EXPECT_EQ(kvl::test::rewrite_object_file(loaded, {1, 2, 3, 4}), file);
}

TEST_F(LightFiles, DamagedRecordsFailCleanly) {
    Light light;
    LightSet set;
    set.add_light(&light);
    const std::string file = kvl::test::write_object_file({{&light, 1}, {&set, 2}});
    // Cut inside the light set's last id, inside the light's flags.
    EXPECT_NE(failure_of([&] { kvl::test::read_object_file(file.substr(0, file.size() - 2)); }), "no failure");
    const std::string light_only = kvl::test::write_object_file({{&light, 1}});
    EXPECT_NE(failure_of([&] { kvl::test::read_object_file(light_only.substr(0, light_only.size() - 3)); }),
              "no failure");
    // A count far beyond the record: refused before the list is sized.
    std::string oversized = file;
    const uint32_t huge = 0x40000000;
    std::memcpy(oversized.data() + oversized.size() - 8, &huge, 4);
    const std::string failure = failure_of([&] { kvl::test::read_object_file(oversized); });
    EXPECT_NE(failure, "no failure");
}

} // namespace
