// Shader-parameter sources: the kind index, the defaults, adding, copying
// (deep and shared) and comparing variables, the clock and the query interface.
#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "shader_variables.h"
#include "failure_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using kvl::CustomShaderParameterSource;
using kvl::idstring;
using kvl::Matrix4;
using kvl::Vector3;
using namespace kvl::test;

const kvl::Texture* fake_texture(uintptr_t n) { return reinterpret_cast<const kvl::Texture*>(n * 16); }

TEST(CustomShaderParameterSource, FreshSourceHasTimeVariablesAndDefaults) {
    CustomShaderParameterSource source;
    ASSERT_EQ(source.kind_index().size(), 2u);
    EXPECT_EQ(source.variable_type("time"), kvl::VARIABLE_SCALAR);
    EXPECT_EQ(source.variable_type("delta_time"), kvl::VARIABLE_SCALAR);
    EXPECT_EQ(source.variable_type("x"), kvl::VARIABLE_NONE);
    EXPECT_EQ(source.scalar("x"), 0.0f);
    const Vector3& v = source.vector("x");
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(&source.matrix("x"), &Matrix4::identity());
    EXPECT_EQ(source.texture("x"), nullptr);
    EXPECT_EQ(source.state("x"), 0u);
    EXPECT_TRUE(source.is_a(0x5DE610B1));
    EXPECT_TRUE(source.is_a(0x0024AA91));
    EXPECT_FALSE(source.is_a(kvl::CustomSP::TYPE_ID));
    EXPECT_FALSE(source.is_a(kvl::PersistentObject::TYPE_ID));
}

TEST(CustomShaderParameterSource, ReAddingReplacesAndAnotherKindMovesTheIndex) {
    CustomShaderParameterSource source;
    HeldScalar first(1.0f), second(2.0f);
    HeldVector3 vec(Vector3(1, 2, 3));
    source.add_variable("x", &first);
    source.add_variable("x", &second);
    EXPECT_EQ(source.scalar_map()->entries().size(), 3u);
    EXPECT_EQ(source.scalar("x"), 2.0f);
    EXPECT_EQ(source.kind_index().size(), 3u);
    source.add_variable("x", &vec);
    EXPECT_EQ(source.variable_type("x"), kvl::VARIABLE_VECTOR3);
    EXPECT_EQ(source.vector("x").y, 2.0f);
    EXPECT_EQ(source.kind_index().size(), 3u);
}

TEST(CustomShaderParameterSource, InterfaceDefaultsFailNamingKindAndVariable) {
    struct Bare : kvl::CustomSP {
        uint32_t variable_type(idstring) override { return kvl::VARIABLE_NONE; }
    } bare;
    EXPECT_TRUE(bare.is_a(0x65956DF7));
    EXPECT_EQ(bare.type_id(), 0x65956DF7u);
    uint32_t count = 0;
    const struct {
        std::function<void()> lookup;
        const char* message;
    } cases[] = {
        {[&] { bare.vector3_list("glow", count); }, "[CustomSP] Failed finding vector3_list variable: glow"},
        {[&] { bare.matrix4_list("glow", count); }, "[CustomSP] Failed finding matrix4_list variable: glow"},
        {[&] { bare.scalar_list("glow", count); }, "[CustomSP] Failed finding scalar_list variable: glow"},
        {[&] { bare.scalar("glow"); }, "[CustomSP] Failed finding scalar variable: glow"},
        {[&] { bare.vector("glow"); }, "[CustomSP] Failed finding vector variable: glow"},
        {[&] { bare.matrix("glow"); }, "[CustomSP] Failed finding matrix variable: glow"},
        {[&] { bare.texture("glow"); }, "[CustomSP] Failed finding texture variable: glow"},
        {[&] { bare.state("glow"); }, "[CustomSP] Failed finding state variable: glow"},
    };
    for (const auto& c : cases) {
        const std::string text = kvl_test::error_text(c.lookup);
        EXPECT_NE(text.find(std::string(" false ") + c.message), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(c.message)) << text;
    }
    CustomShaderParameterSource source;
    EXPECT_THROW(source.scalar_list("weights", count), kvl::ErrorWithCStack);
}

// Sources asked as one: the first that knows a name answers it, for good.
TEST(CustomSPCombiner, TheFirstSourceThatKnowsANameAnswersItForGood) {
    CustomShaderParameterSource material, attached, later;
    HeldScalar material_tint(1.0f), attached_tint(2.0f), attached_glow(3.0f), later_tint(4.0f), later_fog(5.0f);
    HeldVector3 attached_wind(Vector3(1, 2, 3));
    material.add_variable("tint", &material_tint);
    attached.add_variable("tint", &attached_tint);
    attached.add_variable("glow", &attached_glow);
    attached.add_variable("wind", &attached_wind);
    kvl::CustomSPCombiner combiner;
    EXPECT_TRUE(combiner.is_a(0x5B95473E));
    EXPECT_TRUE(combiner.is_a(kvl::CustomSP::TYPE_ID));
    EXPECT_EQ(combiner.type_id(), 0x5B95473Eu);
    combiner.append(&material);
    combiner.append(&attached);
    EXPECT_EQ(combiner.scalar("tint"), 1.0f);
    EXPECT_EQ(combiner.scalar("glow"), 3.0f);
    EXPECT_EQ(combiner.variable_type("wind"), kvl::VARIABLE_VECTOR3);
    EXPECT_EQ(combiner.vector("wind").z, 3.0f);
    // A later source knowing both names takes neither over, and answers
    // only what nobody before it knows.
    later.add_variable("tint", &later_tint);
    later.add_variable("fog", &later_fog);
    combiner.append(&later);
    EXPECT_EQ(combiner.scalar("tint"), 1.0f);
    EXPECT_EQ(combiner.scalar("fog"), 5.0f);
    EXPECT_EQ(combiner.cached_names(), 4u);
}

TEST(CustomSPCombiner, ANameNoSourceKnowsFailsAndIsNotRemembered) {
    CustomShaderParameterSource material;
    kvl::CustomSPCombiner combiner;
    combiner.append(&material);
    for (const std::function<void()>& ask : std::initializer_list<std::function<void()>>{
             [&] { combiner.variable_type("ghost"); }, [&] { combiner.scalar("ghost"); }}) {
        const std::string text = kvl_test::error_text(ask);
        EXPECT_TRUE(text.ends_with(" false Failed to find variable: ghost in CustomSPCombiner\n")) << text;
    }
    EXPECT_EQ(combiner.cached_names(), 0u);
    // Known later, it is found then.
    HeldScalar ghost(7.0f);
    material.add_variable("ghost", &ghost);
    EXPECT_EQ(combiner.scalar("ghost"), 7.0f);
}

TEST(CustomShaderParameterSource, ParameterSourceQueriesAnswerNull) {
    kvl::ShaderParameterSource source;
    EXPECT_EQ(source.custom_source(), nullptr);
    EXPECT_EQ(source.texture(3), nullptr);
    EXPECT_EQ(source.material(), nullptr);
    EXPECT_EQ(source.weight(), 1.0f);
}

struct SameCase {
    const char* what;
    float mine;
    float theirs;
    bool mine_has_vector;
    bool theirs_has_vector;
    bool theirs_has_extra;
    bool same;
};

class SameVariables : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameVariables, Compares) {
    const SameCase& c = GetParam();
    CustomShaderParameterSource a, b;
    HeldScalar sa(c.mine), sb(c.theirs), extra(9.0f);
    HeldVector3 va(Vector3(1, 1, 1)), other_vector(Vector3(5, 5, 5));
    a.add_variable("s", &sa);
    b.add_variable("s", &sb);
    if (c.mine_has_vector)
        a.add_variable("v", &va);
    if (c.theirs_has_vector)
        b.add_variable("w", &other_vector);
    if (c.theirs_has_extra)
        b.add_variable("only_theirs", &extra);
    EXPECT_EQ(a.same_variables(b), c.same) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameVariables,
    ::testing::Values(SameCase{"equal scalars", 1.0f, 1.0f, false, false, false, true},
                      SameCase{"different scalars", 1.0f, 2.0f, false, false, false, false},
                      SameCase{"NaN never equals", NAN, NAN, false, false, false, false},
                      SameCase{"vector the other lacks, other has vectors", 1.0f, 1.0f, true, true, false, false},
                      SameCase{"vector the other lacks, other has none", 1.0f, 1.0f, true, false, false, true},
                      SameCase{"variable only the other has", 1.0f, 1.0f, false, false, true, true}));

TEST(CustomShaderParameterSource, OnlyBuiltInVariablesAreTheSame) {
    CustomShaderParameterSource a, b;
    HeldScalar s(4.0f);
    b.add_variable("s", &s);
    EXPECT_TRUE(a.same_variables(b));
    EXPECT_TRUE(b.same_variables(a));
}

TEST(CustomShaderParameterSource, SameVariablesComparesTexturesMatricesAndStates) {
    CustomShaderParameterSource a, b;
    HeldTexture ta(fake_texture(1)), tb(fake_texture(1)), tc(fake_texture(2));
    Matrix4 m = Matrix4::identity();
    HeldMatrix4 ma(m), mb(m);
    HeldState sa(7), sb(7), sc(8);
    a.add_variable("t", &ta);
    b.add_variable("t", &tb);
    a.add_variable("m", &ma);
    b.add_variable("m", &mb);
    a.add_variable("st", &sa);
    b.add_variable("st", &sb);
    EXPECT_TRUE(a.same_variables(b));
    mb.held.m[3][1] = 2.0f;
    EXPECT_FALSE(a.same_variables(b));
    mb.held = m;
    b.add_variable("st", &sc);
    EXPECT_FALSE(a.same_variables(b));
    b.add_variable("st", &sb);
    b.add_variable("t", &tc);
    EXPECT_FALSE(a.same_variables(b));
}

TEST(CustomShaderParameterSource, DeepCopyOwnsClonesAndOutlivesTheSource) {
    const int before = live_held_variables;
    auto source = std::make_unique<CustomShaderParameterSource>();
    HeldScalar glow(3.0f, true);
    HeldVector3 tint(Vector3(1, 2, 3), true);
    source->add_variable("glow", &glow);
    source->add_variable("tint", &tint);
    source->set_name("original");

    auto copy = std::make_unique<CustomShaderParameterSource>(*source);
    EXPECT_EQ(live_held_variables, before + 4);
    EXPECT_TRUE(copy->scalar_map()->is_copy());
    EXPECT_EQ(copy->name(), idstring("original"));
    EXPECT_NE(copy->scalar_map()->find("glow"), &glow);
    // Time variables are the copy's own.
    EXPECT_NE(copy->scalar_map()->find("time"), source->scalar_map()->find("time"));
    source.reset();
    EXPECT_EQ(copy->scalar("glow"), 3.0f);
    EXPECT_EQ(copy->vector("tint").z, 3.0f);
    copy->scalar("time");
    copy.reset();
    EXPECT_EQ(live_held_variables, before + 2);
}

TEST(CustomShaderParameterSource, SharedCopyNeverOwnsAndDropsTheSourcesClock) {
    const int before = live_held_variables;
    HeldScalar glow(3.0f, true);
    auto deep_source = std::make_unique<CustomShaderParameterSource>();
    deep_source->add_variable("glow", &glow);
    // An owning source (a deep copy) shared by a third.
    auto owning = std::make_unique<CustomShaderParameterSource>(*deep_source);
    auto shared = std::make_unique<CustomShaderParameterSource>();
    shared->copy_variables(*owning, false);
    EXPECT_FALSE(shared->scalar_map()->is_copy());
    EXPECT_EQ(shared->scalar_map()->find("glow"), owning->scalar_map()->find("glow"));
    EXPECT_NE(shared->scalar_map()->find("time"), owning->scalar_map()->find("time"));
    // Destroying the shared copy first leaves the owner's variables alone.
    shared.reset();
    EXPECT_EQ(owning->scalar("glow"), 3.0f);
    EXPECT_EQ(live_held_variables, before + 2);

    // A shared copy outliving its source reads its own clock.
    shared = std::make_unique<CustomShaderParameterSource>();
    shared->copy_variables(*deep_source, false);
    deep_source.reset();
    EXPECT_EQ(shared->scalar("time"), shared->script_time());
    shared.reset();
    owning.reset();
    EXPECT_EQ(live_held_variables, before + 1);
}

TEST(CustomShaderParameterSource, CopyFromIntoANonCopyFails) {
    kvl::VariableMap<float> map(false), other(false);
    try {
        map.copy_from(other);
        FAIL();
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("_copy VariableMap is not a copy"), std::string::npos)
            << error.what();
    }
}

TEST(CustomShaderParameterSource, CopyingWithoutAKindDropsThatMap) {
    CustomShaderParameterSource a, b;
    HeldState state(1);
    a.add_variable("st", &state);
    ASSERT_NE(a.state_map(), nullptr);
    a.copy_variables(b, true);
    EXPECT_EQ(a.state_map(), nullptr);
    EXPECT_EQ(a.variable_type("st"), kvl::VARIABLE_NONE);
    EXPECT_EQ(a.kind_index().size(), 2u);
}

TEST(CustomShaderParameterSource, ClockPlaysPausesAndStops) {
    kvl::TimerManager* timers = kvl::TimerManager::instance();
    CustomShaderParameterSource source;
    source.set_time(1.0f);
    timers->wall().advance(0.5f);
    EXPECT_NEAR(source.script_time(), 1.5f, 1e-4);
    EXPECT_NEAR(source.scalar("delta_time"), 0.5f, 1e-4);
    source.play(2.0f);
    timers->wall().advance(0.25f);
    EXPECT_NEAR(source.scalar("time"), 2.0f, 1e-4);
    EXPECT_NEAR(source.scalar("delta_time"), 0.5f, 1e-4);
    source.pause();
    timers->wall().advance(1.0f);
    EXPECT_FALSE(source.is_playing());
    EXPECT_NEAR(source.script_time(), 2.0f, 1e-4);
    EXPECT_EQ(source.scalar("delta_time"), 0.0f);
    source.play(1.0f);
    EXPECT_TRUE(source.is_playing());
    source.stop();
    timers->wall().advance(1.0f);
    EXPECT_EQ(source.script_time(), 0.0f);
    EXPECT_FALSE(source.is_playing());
}

struct Owner : kvl::StaticCustomSPSet<Owner> {
    static std::vector<std::pair<idstring, uint32_t>> custom_variables() {
        return {{"depth", kvl::VARIABLE_SCALAR}, {"weights", kvl::VARIABLE_SCALAR_LIST}};
    }
};

TEST(StaticCustomSPSet, IndexLivesWhileInstancesDo) {
    EXPECT_FALSE(Owner::index_exists());
    {
        Owner a;
        Owner b(a);
        EXPECT_TRUE(Owner::index_exists());
        EXPECT_EQ(a.variable_type("weights"), kvl::VARIABLE_SCALAR_LIST);
        EXPECT_EQ(b.variable_type("depth"), kvl::VARIABLE_SCALAR);
        EXPECT_EQ(b.variable_type("other"), kvl::VARIABLE_NONE);
    }
    EXPECT_FALSE(Owner::index_exists());
    // The next first instance builds it again.
    Owner c;
    EXPECT_TRUE(Owner::index_exists());
    EXPECT_EQ(c.variable_type("weights"), kvl::VARIABLE_SCALAR_LIST);
}

} // namespace
