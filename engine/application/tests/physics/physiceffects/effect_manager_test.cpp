// The physical-effect manager through the World's script methods: ids,
// stopping, the playing queries, parameters by name and by id, the arguments
// a script may not give, and what ends effects (a unit's removal, unload).
#include "effect_world_fixture.h"

#include "physics/physiceffects/fx_interface.h"
#include "physics/scene.h"

#include "../../world/world_script_support.h"

#include "korvelx/utility/log.h"

namespace {

using effect_world_test::EffectWorldTest;

const char* const manager_effects_file = R"xml(<effects>
  <force name="still" force="0"/>
  <push name="shove" velocity="vector(300,0,0)" mass="param1"/>
  <effect name="p_push"><unit action="shove"/></effect>
  <effect name="p_long" duration="100"><unit action="still"/></effect>
  <effect name="p_other" duration="100"><unit action="still"/></effect>
  <effect name="p_body" duration="100"><body action="still" body="weight_body"/></effect>
  <effect name="p_empty"/>
</effects>)xml";

class PhysicEffectManagerTest : public EffectWorldTest {
protected:
    void SetUp() override { begin(""); }
    void begin(const std::string& context) {
        GameWorldFixture::SetUp();
        start(manager_effects_file, context);
        crate = spawn("crate");
        lua_getglobal(L, "last");
        lua_setglobal(L, "crate");
        chain = spawn("chain", "Vector3(0, 0, 1000), Rotation()");
        lua_getglobal(L, "last");
        lua_setglobal(L, "chain");
        body(*chain, "weight_body").push(L);
        lua_setglobal(L, "weight");
        frame();
    }
    // The parameter values of the running effect with that id.
    const std::vector<PhysicsEffects::ParameterValue>& parameters(int32_t id) {
        for (const auto& handle : effects().running().handles)
            if (handle.id == id)
                return handle.instance->parameters();
        ADD_FAILURE() << id;
        static const std::vector<PhysicsEffects::ParameterValue> none;
        return none;
    }
    Unit* crate = nullptr;
    Unit* chain = nullptr;
    kvl::LogCapture log;
};

TEST_F(PhysicEffectManagerTest, IdsStartAtOneAndAFailedPlayUsesNone) {
    EXPECT_EQ(world_test::eval(L, "World:play_physic_effect('p_long', crate)"), "1");
    EXPECT_EQ(world_test::eval(L, "World:play_physic_effect('missing', crate)"), "-1");
    EXPECT_TRUE(log.contains("ERR", "[PhysicEffectManager] Cannot find effect missing"));
    EXPECT_EQ(world_test::eval(L, "World:play_physic_effect('p_long', chain)"), "2");
    EXPECT_EQ(effects().running().handles.size(), 2u);
}

TEST_F(PhysicEffectManagerTest, StopByIdStopsOneAndByNameEvery) {
    world_test::run(L, "a = World:play_physic_effect('p_long', crate) b = World:play_physic_effect('p_long', chain) "
           "c = World:play_physic_effect('p_other', crate)");
    world_test::run(L, "World:stop_physic_effect(b)");
    EXPECT_EQ(world_test::eval(L, "tostring(World:is_playing_physic_effect(a)) .. tostring(World:is_playing_physic_effect(b))"),
              "truefalse");
    world_test::run(L, "World:stop_physic_effect('p_long') World:stop_physic_effect('missing') World:stop_physic_effect({})");
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect('p_long')"), "false");
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(c)"), "true");
    EXPECT_FALSE(log.contains("ERR", "missing"));
}

TEST_F(PhysicEffectManagerTest, ThePlayingQueries) {
    world_test::run(L, "on_body = World:play_physic_effect('p_body', weight)");
    world_test::run(L, "on_crate = World:play_physic_effect('p_other', crate)");
    struct Case {
        const char* query;
        const char* answer;
    } const cases[] = {
        {"World:is_playing_physic_effect(on_body)", "true"},
        {"World:is_playing_physic_effect(99)", "false"},
        {"World:is_playing_physic_effect('p_body')", "true"},
        {"World:is_playing_physic_effect('p_long')", "false"},
        {"World:is_playing_physic_effect('missing')", "false"},
        // An effect on one of a unit's bodies is playing for the unit.
        {"World:is_playing_physic_effect(chain)", "true"},
        {"World:is_playing_physic_effect(chain, 'p_body')", "true"},
        {"World:is_playing_physic_effect(chain, 'p_other')", "false"},
        {"World:is_playing_physic_effect(crate, 'p_other')", "true"},
        {"World:is_playing_physic_effect(nil)", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world_test::eval(L, c.query), c.answer) << c.query;
}

TEST_F(PhysicEffectManagerTest, AParameterByNameReachesRunningAndLaterInstancesByIdOne) {
    world_test::run(L, "first = World:play_physic_effect('p_long', crate, 1)");
    world_test::run(L, "World:set_physic_effect_parameter('p_long', 1, Vector3(1, 2, 3))");
    world_test::run(L, "second = World:play_physic_effect('p_long', crate)");
    const int32_t first = std::stoi(world_test::eval(L, "first")), second = std::stoi(world_test::eval(L, "second"));
    for (int32_t id : {first, second}) {
        ASSERT_EQ(parameters(id).size(), 1u) << id;
        EXPECT_EQ(parameters(id)[0].kind, PhysicsEffects::ParameterValue::VECTOR);
        effect_world_test::expect_near(parameters(id)[0].value, {1, 2, 3});
    }
    // Parameter 3 on one value: parameter 2 is there, of kind 0.
    world_test::run(L, "World:set_physic_effect_parameter(second, 3, 7)");
    ASSERT_EQ(parameters(second).size(), 3u);
    EXPECT_EQ(parameters(second)[1].kind, PhysicsEffects::ParameterValue::NONE);
    effect_world_test::expect_near(parameters(second)[1].position(), {0, 0, 0});
    effect_world_test::expect_near(parameters(second)[2].value, {7, 7, 7});
    EXPECT_EQ(parameters(first).size(), 1u);
    // The body forms: no offset (its pose), the centre of mass flag, an offset.
    world_test::run(L, "World:set_physic_effect_parameter(first, 2, weight, true)");
    world_test::run(L, "World:set_physic_effect_parameter(first, 3, weight, false, Vector3(0, 0, 10))");
    ASSERT_EQ(parameters(first).size(), 3u);
    EXPECT_EQ(parameters(first)[1].kind, PhysicsEffects::ParameterValue::BODY_CENTER_OF_MASS);
    EXPECT_EQ(parameters(first)[2].kind, PhysicsEffects::ParameterValue::BODY_POINT);
    const kvl::Vector3 weight_at = body(*chain, "weight_body").global_pose_matrix().translation();
    effect_world_test::expect_near(parameters(first)[2].position(), weight_at + kvl::Vector3(0, 0, 10));
    // A later start takes the defaults the name set, not what the id set.
    world_test::run(L, "third = World:play_physic_effect('p_long', crate)");
    EXPECT_EQ(parameters(std::stoi(world_test::eval(L, "third"))).size(), 1u);
}

TEST_F(PhysicEffectManagerTest, ArgumentsAScriptMayNotGiveAreScriptErrorsThatStartNothing) {
    const char* const refused[] = {
        "World:play_physic_effect('p_long', nil)",
        "World:play_physic_effect('p_long', {})",
        "World:play_physic_effect('p_long')",
        "World:play_physic_effect('p_long', Vector3(0/0, 0, 0))",
        "World:play_physic_effect('p_long', crate, 1, 2, 3, 4, 5, 6)",
        "World:play_physic_effect('p_long', crate, function() end, 1, 2, 3, 4, 5, 6)",
        "World:play_physic_effect('p_long', crate, 1/0)",
        "World:set_physic_effect_parameter('p_long', 6, 1)",
        "World:set_physic_effect_parameter('p_long', 0, 1)",
        "World:set_physic_effect_parameter('p_long', 1.5, 1)",
        "World:set_physic_effect_parameter('p_long', 1, weight, true, 'up')",
        "World:set_physic_effect_parameter('p_long', 1, 'weight', true)",
        "World:in_physic_effect('p_long', 7)",
        "World:set_physic_effect_point_of_culling(nil)",
        "World:stop_physic_effect(0/0)",
    };
    for (const char* call : refused) {
        const std::string error = world_test::script_error(L, call);
        EXPECT_FALSE(error.empty()) << call;
        EXPECT_NE(error.find("physic_effect"), std::string::npos) << call << ": " << error;
    }
    EXPECT_TRUE(effects().running().handles.empty());
    EXPECT_EQ(effects().find_effect(kvl::idstring("p_long"), false)->default_parameters.size(), 0u);
    EXPECT_EQ(world_test::eval(L, "World:play_physic_effect('p_long', crate, 1, 2, 3, 4, 5)"), "1");
}

TEST_F(PhysicEffectManagerTest, AFunctionAfterTheTargetIsTheCallbackALaterOneAParameterOfKindNone) {
    world_test::run(L, "a = World:play_physic_effect('p_long', crate, function() end, 4)");
    world_test::run(L, "b = World:play_physic_effect('p_long', crate, 4, function() end)");
    ASSERT_EQ(parameters(1).size(), 1u);
    effect_world_test::expect_near(parameters(1)[0].value, {4, 4, 4});
    ASSERT_EQ(parameters(2).size(), 2u);
    EXPECT_EQ(parameters(2)[1].kind, PhysicsEffects::ParameterValue::NONE);
}

TEST_F(PhysicEffectManagerTest, AUnitThatGoesEndsItsEffectsAndHeldThingsReadAsAbsent) {
    world_test::run(L, "on_crate = World:play_physic_effect('p_long', crate, chain, weight)");
    world_test::run(L, "on_chain = World:play_physic_effect('p_body', weight)");
    world_test::run(L, "World:delete_unit(chain)");
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(on_chain)"), "false");
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(on_crate)"), "true");
    // The parameters that named the chain and its body read as zero now.
    ASSERT_EQ(parameters(1).size(), 2u);
    effect_world_test::expect_near(parameters(1)[0].position(), {0, 0, 0});
    effect_world_test::expect_near(parameters(1)[1].position(), {0, 0, 0});
    frame();
    World& world_ref = *world;
    world_ref.unload();
    EXPECT_TRUE(effects().running().handles.empty());
}

TEST_F(PhysicEffectManagerTest, AnEffectWithNothingToApplyGoesAtTheNextStep) {
    world_test::run(L, "empty = World:play_physic_effect('p_empty', crate)");
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(empty)"), "true");
    frame(0.0f);
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(empty)"), "true");
    frame();
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(empty)"), "false");
}

TEST_F(PhysicEffectManagerTest, PointOfCullingAndCommands) {
    world_test::run(L, "World:set_physic_effect_point_of_culling(Vector3(1, 2, 3))");
    EXPECT_EQ(world_test::eval(L, "World:physic_effect_point_of_culling() == Vector3(1, 2, 3)"), "true");
    world_test::run(L, "World:unset_physic_effect_point_of_culling()");
    EXPECT_EQ(world_test::eval(L, "World:physic_effect_point_of_culling() == Vector3(1, 2, 3)"), "false");
    world_test::run(L, "World:play_physic_effect('p_long', crate)");
    // Force actions answer no command: nothing comes back.
    EXPECT_EQ(world_test::eval(L, "select('#', World:physic_effect_command('p_long', 'level', 1))"), "0");
    EXPECT_EQ(world_test::eval(L, "select('#', World:physic_effect_command(99, 'level'))"), "0");
    EXPECT_EQ(world_test::eval(L, "World:in_physic_effect('p_long', Vector3(0, 0, 0))"), "false");
}

TEST_F(PhysicEffectManagerTest, TheFxInterfaceHoldsTheWorldsScene) {
    ASSERT_NE(FXInterface::instance(), nullptr);
    EXPECT_EQ(FXInterface::instance()->scene(), world->physics_scene());
}

TEST_F(PhysicEffectManagerTest, TheFxHooksTakeEachStepsTimeAndTheLaterOneOnlyAStepped) {
    struct Recorder : FXListener {
        void pre_effects_step(float time) override { calls.push_back("pre " + std::to_string(time)); }
        void post_effects_step(float time) override { calls.push_back("post " + std::to_string(time)); }
        std::vector<std::string> calls;
    } recorder;
    FXInterface::add_listener(&recorder);
    frame();
    frame(0.0f);
    FXInterface::remove_listener(&recorder);
    const std::string step = std::to_string(world->physics_scene()->step_length());
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"pre " + step, "post " + step, "pre " + std::to_string(0.0f)}));
}

class PhysicEffectsFxDisabledTest : public PhysicEffectManagerTest {
protected:
    void SetUp() override { begin(R"(<physics physx_effects="disabled"/>)"); }
};

TEST_F(PhysicEffectsFxDisabledTest, DisablingPhysxEffectsStopsOnlyTheFxInterface) {
    EXPECT_EQ(FXInterface::instance(), nullptr);
    world_test::run(L, "World:play_physic_effect('p_push', crate, 2)");
    frame();
    effect_world_test::expect_near(body(*crate, "crate_body").velocity(), {100.0f, 0.0f, 0.0f});
}

} // namespace
