#include "korvelx/render/render_state_freezer.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_intensity_db.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/objects/object_factory.h"

#include "../maths/maths_expect.h"
#include "failure_text.h"
#include "object_file.h"
#include "record_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using kvl::Light;
using kvl::LightSet;
using kvl::Matrix4;
using kvl::Vector3;
using kvl_test::failure_of;
using kvl_test::near;

// The flags of the object's pending entry in the main dynamic queue; 0 for none.
uint32_t light_test_queued(const kvl::RenderStateFreezer& freezer, const kvl::RenderStateObject* object) {
    uint32_t flags = 0;
    for (const auto& entry : freezer.dynamic_queue())
        if (entry.valid && entry.rso == object)
            flags |= entry.flags;
    return flags;
}

// A texture the light only points at (it never reads one).
kvl::Texture* light_test_texture(int& storage) { return reinterpret_cast<kvl::Texture*>(&storage); }

TEST(LightValues, DefaultBlockAndDerivedValues) {
    Light light;
    const kvl::LightValues& v = light.values();
    const float block[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 5000, 1.0471976f, 1.2217305f, 1};
    float actual[15];
    std::memcpy(actual, &v, sizeof actual);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(actual[i], block[i]) << i;
    EXPECT_EQ(light.kind(), Light::OMNI);
    EXPECT_EQ(light.flags(), 4u);
    EXPECT_EQ(light.change_counter(), 1u);
    EXPECT_EQ(light.applied_counter(), 0u);
    EXPECT_EQ(light.projection_texture(), nullptr);
    EXPECT_TRUE(light.shadow_projections().empty());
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
        EXPECT_EQ(v.enabled, light.enabled() ? 1.0f : 0.0f) << c.what << ": final alpha";
        EXPECT_EQ(light.derived().total_intensity, c.total) << c.what;
        EXPECT_FLOAT_EQ(light.derived().inverse_far_range_squared, c.inverse_range) << c.what;
    }
}

TEST(LightValues, ADisabledLightKeepsItsStoredColour) {
    Light light;
    light.set_color({0.25f, 0.5f, 0.75f});
    light.set_enabled(false);
    EXPECT_TRUE(near(light.color(), {0.25f, 0.5f, 0.75f}, 0.0f));
    EXPECT_EQ(light.values().final_color[0] + light.values().final_color[1] + light.values().final_color[2], 0.0f);
    EXPECT_EQ(light.values().enabled, 0.0f);
    EXPECT_EQ(light.derived().total_intensity, 0.0f);
    light.set_enabled(true);
    const float* f = light.values().final_color;
    EXPECT_TRUE(near(Vector3(f[0], f[1], f[2]), Vector3(0.25f, 0.5f, 0.75f), 0.0f));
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
    light.set_spot_angle_start(45);
    EXPECT_EQ(light.values().spot_angle_start, 0.7853982f);
    EXPECT_NEAR(light.spot_angle_start(), 45.0f, 1e-4f);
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
        {"spot|specular", Light::SPOT, 0xC, "spot|specular"},
        {"shadowcaster", Light::OMNI, 6, "omni|shadow_caster"},
        {"directional|shadow_caster|soft_shadow_caster", Light::DIRECTIONAL, 0x46,
         "directional|shadow_caster|soft_shadow_caster"},
        // The last kind wins; unknown and differently cased words are ignored.
        {"spot|Specular|bright||ambient_cube", Light::AMBIENT_CUBE, 4, "ambient_cube"},
        {"clipped_omni|specular|shadow_caster", Light::CLIPPED_OMNI, 0xE, "clipped_omni|specular|shadow_caster"},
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
    EXPECT_EQ(light.flags(), 14u);
    // A kind outside 1 to 5 with no flags has no word at all.
    light.set_kind(9);
    EXPECT_EQ(light.properties(), "specular|shadow_caster");
    Light bare;
    bare.set_kind(0);
    EXPECT_EQ(bare.properties(), "");
}

TEST(LightProperties, PropertiesAndAmbientCubeSidesOnlyStore) {
    kvl::RenderStateFreezer freezer(true);
    Light light;
    light.set_properties("spot|shadow_caster");
    freezer.freeze(false);
    const kvl::LightDerived derived = light.derived();
    light.set_properties("omni|specular");
    EXPECT_EQ(light.kind(), Light::OMNI);
    EXPECT_EQ(light.flags(), 0x2u | 0x4u | 0x8u);
    EXPECT_EQ(light.properties(), "omni|specular|shadow_caster");
    EXPECT_EQ(light_test_queued(freezer, &light), 0u) << "no freeze scheduled";
    EXPECT_EQ(light.render_kind(), Light::SPOT);
    light.set_ambient_cube_side(3, {1, 0, 0});
    EXPECT_EQ(light_test_queued(freezer, &light), 0u) << "no freeze scheduled";
    EXPECT_EQ(std::memcmp(&derived, &light.derived(), sizeof derived), 0);
}

TEST(LightAmbientCube, SidesZeroToFiveOnly) {
    Light light;
    light.set_ambient_cube_side(5, {0.1f, 0.2f, 0.3f});
    EXPECT_TRUE(near(light.ambient_cube_side(5), {0.1f, 0.2f, 0.3f}, 0.0f));
    EXPECT_EQ(light.ambient_cube()[5][3], 1.0f);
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
    EXPECT_EQ(light.change_counter(), 1u + 5u) << "one raise per channel evaluated";
    EXPECT_EQ(light.applied_counter(), light.change_counter());
    // A colour set by script is no longer driven; the other channels still are.
    light.set_color({0, 0, 1});
    color.value = {1, 1, 1};
    multiplier.value = 3;
    range.value = 20;
    light.apply_controllers();
    EXPECT_TRUE(near(light.color(), {0, 0, 1}, 0.0f));
    EXPECT_EQ(light.multiplier(), 3.0f);
    EXPECT_EQ(light.values().final_color[2], 3.0f);
    EXPECT_EQ(light.far_range(), 20.0f);
    EXPECT_EQ(light.change_counter(), 1u + 5u + 4u);
}

TEST(LightControllers, AMultiplierChannelStartsFromOne) {
    // A channel that holds no float controller leaves the value it starts from.
    kvl::ConstVector3Controller not_a_float;
    Light light;
    light.set_multiplier(7);
    light.set_controllers({nullptr, nullptr, nullptr, &not_a_float});
    light.apply_controllers();
    EXPECT_EQ(light.multiplier(), 1.0f);
    EXPECT_EQ(light.values().final_color[0], 1.0f);
}

TEST(LightControllers, DerivedValuesFollowOnlyWhenTheCounterMoved) {
    kvl::RenderStateFreezer freezer(true);
    Light still;
    freezer.freeze(false);
    still.apply_controllers();
    EXPECT_EQ(light_test_queued(freezer, &still) & Light::FREEZE_VALUES, Light::FREEZE_VALUES)
        << "the construction's count is applied once";
    EXPECT_EQ(still.applied_counter(), 1u);
    freezer.freeze(false);
    still.apply_controllers();
    EXPECT_EQ(light_test_queued(freezer, &still) & Light::FREEZE_VALUES, 0u);

    kvl::ConstFloatController range;
    range.value = 30;
    Light animated;
    animated.set_controllers({nullptr, nullptr, nullptr, nullptr, &range});
    animated.apply_controllers();
    freezer.freeze(false);
    animated.apply_controllers();
    EXPECT_EQ(light_test_queued(freezer, &animated) & Light::FREEZE_VALUES, Light::FREEZE_VALUES)
        << "a channel ran: values again";
    EXPECT_EQ(animated.render_values().far_range, 30.0f);
}

TEST(LightRenderSide, ThreadedRenderingSeesValuesAtFreeze) {
    kvl::RenderStateFreezer freezer(true);
    Light light;
    LightSet set;
    freezer.freeze(false);
    light.set_multiplier(3);
    EXPECT_EQ(light.render_values().multiplier, 1.0f);
    freezer.freeze(false);
    EXPECT_EQ(light.render_values().multiplier, 3.0f);
    EXPECT_EQ(light.render_derived().total_intensity, 9.0f);

    set.add_light(&light);
    EXPECT_EQ(light_test_queued(freezer, &set), LightSet::FREEZE_LIST);
    EXPECT_TRUE(set.render_lights().empty());
    freezer.freeze(false);
    EXPECT_EQ(set.render_lights().size(), 1u);
}

TEST(LightRenderSide, TypeTextureAndRangesReachTheCopyTogether) {
    kvl::RenderStateFreezer freezer(true);
    int storage = 0;
    kvl::Texture* texture = light_test_texture(storage);
    Light light;
    freezer.freeze(false);
    light.set_properties("spot");
    light.set_projection_texture(texture);
    light.set_far_range(0);
    EXPECT_EQ(light.render_kind(), Light::OMNI);
    EXPECT_EQ(light.render_projection_texture(), nullptr);
    EXPECT_EQ(light.render_derived().far_range_squared, 25e6f);
    freezer.freeze(false);
    EXPECT_EQ(light.render_kind(), Light::SPOT);
    EXPECT_EQ(light.render_projection_texture(), texture);
    EXPECT_EQ(light.render_derived().far_range_squared, 0.0f);
    EXPECT_EQ(light.render_derived().inverse_far_range_squared, 0.0f);
    EXPECT_EQ(light.render_values().far_range, 0.0f);
}

TEST(LightRenderSide, WithoutThreadingTheRenderSideReadsTheLiveFields) {
    int storage = 0;
    kvl::Texture* texture = light_test_texture(storage);
    Light live;
    live.set_projection_texture(texture);
    live.set_multiplier(5);
    EXPECT_EQ(&live.render_values(), &live.values());
    EXPECT_EQ(live.render_projection_texture(), texture);
}

TEST(LightShadowProjections, GrowToTheIndexAndNeverShrink) {
    const Matrix4 a = Matrix4::from_rotation_position(kvl::GQuat::from_axis_angle({0, 0, 1}, 0.5f), {1, 2, 3});
    const Matrix4 b = Matrix4::from_rotation_position({0, 0, 0, 1}, {4, 5, 6});
    const Matrix4 c = Matrix4::from_rotation_position({0, 0, 0, 1}, {7, 8, 9});
    Light light;
    light.set_shadow_projection(2, a);
    ASSERT_EQ(light.shadow_projections().size(), 3u);
    EXPECT_TRUE(near(light.shadow_projections()[2], a, 0.0f));
    light.set_shadow_projection(0, b);
    ASSERT_EQ(light.shadow_projections().size(), 3u);
    EXPECT_TRUE(near(light.shadow_projections()[0], b, 0.0f));
    EXPECT_TRUE(near(light.shadow_projections()[2], a, 0.0f));

    // A draw of three splits, then one of two: the third stays from the first.
    Light drawn;
    for (int32_t i = 0; i < 3; ++i)
        drawn.set_shadow_projection(i, a);
    drawn.set_shadow_projection(0, b);
    drawn.set_shadow_projection(1, c);
    ASSERT_EQ(drawn.shadow_projections().size(), 3u);
    EXPECT_TRUE(near(drawn.shadow_projections()[1], c, 0.0f));
    EXPECT_TRUE(near(drawn.shadow_projections()[2], a, 0.0f));

    // A negative index is refused before anything is written.
    EXPECT_NE(failure_of([&] { drawn.set_shadow_projection(-1, c); }), "no failure");
    ASSERT_EQ(drawn.shadow_projections().size(), 3u);
    EXPECT_TRUE(near(drawn.shadow_projections()[0], b, 0.0f));
}

TEST(LightCopies, ACloneCopiesEveryFieldAndSchedulesItsValues) {
    kvl::RenderStateFreezer freezer(true);
    int storage = 0;
    kvl::ConstFloatController range;
    range.value = 40;
    Light light;
    light.set_name("lamp");
    light.set_properties("spot|specular");
    light.set_color({0.5f, 0.25f, 1});
    light.set_multiplier(2);
    light.set_projection_texture(light_test_texture(storage));
    light.set_ambient_cube_side(4, {0.1f, 0.2f, 0.3f});
    light.set_controllers({nullptr, nullptr, nullptr, nullptr, &range});
    light.apply_controllers();
    light.set_shadow_projection(1, Matrix4::from_rotation_position({0, 0, 0, 1}, {1, 2, 3}));
    light.set_enabled(false);
    freezer.freeze(false);

    std::unique_ptr<Light> copy(dynamic_cast<Light*>(light.clone()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(light_test_queued(freezer, copy.get()), Light::FREEZE_VALUES);
    EXPECT_EQ(copy->name(), light.name());
    EXPECT_EQ(copy->kind(), Light::SPOT);
    EXPECT_EQ(copy->flags(), light.flags());
    EXPECT_FALSE(copy->enabled());
    EXPECT_TRUE(copy->color_set_by_script());
    EXPECT_EQ(std::memcmp(&copy->values(), &light.values(), sizeof(kvl::LightValues)), 0);
    EXPECT_EQ(std::memcmp(&copy->derived(), &light.derived(), sizeof(kvl::LightDerived)), 0);
    EXPECT_EQ(copy->change_counter(), light.change_counter());
    EXPECT_EQ(copy->applied_counter(), light.applied_counter());
    EXPECT_EQ(copy->projection_texture(), light.projection_texture());
    EXPECT_TRUE(near(copy->ambient_cube_side(4), {0.1f, 0.2f, 0.3f}, 0.0f));
    ASSERT_EQ(copy->shadow_projections().size(), 2u);
    EXPECT_TRUE(near(copy->shadow_projections()[1], light.shadow_projections()[1], 0.0f));
    // The copy's render side reads its own copy, which the freeze fills.
    EXPECT_NE(&copy->render_values(), &light.render_values());
    freezer.freeze(false);
    EXPECT_EQ(copy->render_values().enabled, 0.0f);
    EXPECT_EQ(copy->shadow_projections().size(), 2u) << "freezing leaves the shadow projections";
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
    {
        kvl::RenderStateFreezer freezer(true);
        LightSet threaded;
        threaded.add_light(&a);
        freezer.freeze(false);
        threaded.remove_light(&absent);
        EXPECT_EQ(light_test_queued(freezer, &threaded), 0u) << "nothing removed, nothing scheduled";
        threaded.remove_light(&a);
        EXPECT_EQ(light_test_queued(freezer, &threaded), LightSet::FREEZE_LIST);
    }
    EXPECT_EQ(set.render_lights().size(), 2u) << "without threading the render side reads the list";
    set.clear();
    EXPECT_TRUE(set.lights().empty());
    EXPECT_TRUE(set.is_a(0x33552583) && set.is_a(0x2EB43C77) && set.is_a(0x63BE3013));
    EXPECT_EQ(set.clone(), nullptr);
}

// Trailing lights stay at the end whatever comes after them; a removed
// trailing light or a cleared set leaves no trailing place behind.
TEST(LightSets, TrailingLightsStayBehindTheOthers) {
    Light own1, own2, own3, passing1, passing2;
    LightSet set;
    set.add_trailing_light(&passing1);
    set.add_trailing_light(&passing2);
    set.add_light(&own1);
    set.add_light(&own2);
    EXPECT_EQ(set.lights(), (std::vector<Light*>{&own1, &own2, &passing1, &passing2}));
    set.remove_light(&passing1);
    set.remove_light(&own1);
    set.add_light(&own3);
    EXPECT_EQ(set.lights(), (std::vector<Light*>{&own2, &own3, &passing2}));
    set.remove_light(&passing2);
    set.add_light(&own1);
    EXPECT_EQ(set.lights(), (std::vector<Light*>{&own2, &own3, &own1})) << "no trailing light left";
    set.add_trailing_light(&passing1);
    set.clear();
    set.add_light(&own1);
    set.add_light(&own2);
    EXPECT_EQ(set.lights(), (std::vector<Light*>{&own1, &own2})) << "cleared: own lights append again";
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
    // The properties word is 4 after every load, so only 4 reads back the same.
    light.set_properties("spot");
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
    kvl_test::RecordBytes tail;
    tail.bytes.push_back('\0'); // enabled
    tail.u32(Light::SPOT).floats({0.2f, 0.4f, 0.6f, 1.0f, 2, 300});
    tail.floats({light.values().spot_angle_start, light.values().spot_angle_end}).u32(4);
    EXPECT_EQ(record.substr(node_record.size()), tail.bytes);

    const std::string file = kvl::test::write_object_file({{&light, 3}});
    const auto loaded = kvl::test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(kvl::test::rewrite_object_file(loaded, {3}), file);
    auto* read = dynamic_cast<Light*>(loaded[0].get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->kind(), Light::SPOT);
    EXPECT_FALSE(read->enabled());
    EXPECT_NEAR(read->spot_angle_end(), 40.0f, 1e-4f);
    EXPECT_FLOAT_EQ(read->derived().inverse_far_range_squared, 1.0f / 90000.0f);
    // Not stored: the final colour waits for the next update.
    EXPECT_EQ(read->values().final_color[0], 1.0f);
    read->update_shader_values();
    EXPECT_EQ(read->values().final_color[0], 0.0f) << "disabled";
}

TEST_F(LightFiles, StoredPropertiesReadAsFourAfterTheStream) {
    Light light;
    std::string file = kvl::test::write_object_file({{&light, 1}});
    // The properties word closes the light's record, the last in the stream.
    const uint32_t shadow_caster_and_specular = 10;
    std::memcpy(file.data() + file.size() - 4, &shadow_caster_and_specular, 4);
    const auto loaded = kvl::test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(static_cast<Light*>(loaded[0].get())->flags(), 4u);
    EXPECT_EQ(static_cast<Light*>(loaded[0].get())->properties(), "omni");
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

TEST_F(LightFiles, ALightSetWithANullEntryRoundTrips) {
    Light a, b, c;
    LightSet set;
    set.set_name("room");
    for (Light* light : {&b, &c, static_cast<Light*>(nullptr), &a, &b})
        set.add_light(light);
    const std::string file = kvl::test::write_object_file({{&a, 1}, {&b, 2}, {&c, 3}, {&set, 4}});
    kvl::CloneMapping ids;
    ids.add_reference_id(&a, 1);
    ids.add_reference_id(&b, 2);
    ids.add_reference_id(&c, 3);
    EXPECT_EQ(kvl::test::record_of(set, ids), std::string("room\0", 5) + kvl_test::words({5, 2, 3, 0, 1, 2}));

    const auto loaded = kvl::test::read_object_file(file);
    ASSERT_EQ(loaded.size(), 4u);
    auto* read = dynamic_cast<LightSet*>(loaded[3].get());
    ASSERT_NE(read, nullptr);
    auto* la = static_cast<Light*>(loaded[0].get());
    auto* lb = static_cast<Light*>(loaded[1].get());
    auto* lc = static_cast<Light*>(loaded[2].get());
    EXPECT_EQ(read->lights(), (std::vector<Light*>{lb, lc, nullptr, la, lb}));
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
