// Effect spawners of units spawned on a started game: the loader reads the
// "effect_spawner" elements, the scene model makes a spawner on each object,
// and the world's effect manager runs what they start.
#include "../game_world_fixture.h"
#include "../../particlesystem/effect_fixture.h"

#include "particlesystem/effect_manager.h"
#include "particlesystem/effect_spawner.h"
#include "scene/models/scene_model.h"
#include "scene/models/scene_model_loader_data.h"
#include "world/unit.h"

#include <gmock/gmock.h>

#include <string>

namespace effect_spawner_test {

using kvl::idstring;
using testing::HasSubstr;

const char* const GLOW =
    R"(<effect><atom name="g" cull_policy="update_render" lifetime="-1" min_size="1" max_size="1">)"
    R"(<initializerstack><boxrandomposition min="0 0 0" max="0 0 0" relative="effect"/></initializerstack>)"
    R"(<simulatorstack><test_state name="life"/></simulatorstack>)"
    R"(<visualizerstack><test_reader/></visualizerstack></atom></effect>)";

std::string lamp(const std::string& spawners) {
    return R"(<dynamic_object><korvel file="units/lamp.korvel" orientation_object="root"/>)"
           R"(<object name="root"/><object name="bulb"/>)" +
           spawners + "</dynamic_object>";
}

class EffectSpawnerTest : public kvl_test::GameWorldFixture {
protected:
    void SetUp() override {
        kvl_test::GameWorldFixture::SetUp();
        write_start("units/lamp.korvel", kvl_test::write_korvel_file(kvl_test::korvel_file({"root", "bulb"}, {})));
        write_start("effects/glow.xml", GLOW);
        const std::pair<const char*, std::string> objects[] = {
            {"follower", R"(<effect_spawner object="root" effect="glow"/>)"},
            {"stayer", R"(<effect_spawner object="root" effect="glow" assign_parent="false"/>)"},
            {"sleeper", R"(<effect_spawner object="root" effect="glow" active="false"/>)"},
            {"fader", R"(<effect_spawner object="root" effect="glow" fade_kill="true"/>)"},
            {"broken", R"(<effect_spawner object="nowhere" effect="glow"/>)"},
            {"mixed", R"(<effect_spawner object="bulb" effect="glow" active="false"/><effect_spawner effect="glow"/>)"
                      R"(<effect_spawner object="root" effect="glow" force_synch="true" fade_kill="false"/>)"},
        };
        std::vector<std::pair<std::string, std::string>> units;
        for (const auto& [name, spawners] : objects) {
            write_start(std::string("data/objects/") + name + ".xml", lamp(spawners));
            units.push_back({name, std::string(R"(<unit slot="6" object=")") + name + R"(.xml"/>)"});
        }
        start_game(kvl_test::loader_entry("effect", "glow", "effects/glow.xml"));
        start_physics();
        start_world(units);
        effects().set_operator_creators(effects_tng::effect_test::test_creators());
    }

    effects_tng::EffectManager& effects() { return world->effect_manager(); }

    // A frame of the world, the hand-over, the effects' work, and a wait for it.
    void effect_frames(int count) {
        for (int i = 0; i < count; ++i) {
            frame(0.1f);
            effects().freeze(0);
            effects().begin_effects_work();
            effects().wait_for_effects_thread();
        }
    }
    // The x of the effect's atom, or NaN when it has none.
    float effect_x(int32_t id) {
        for (int set = 0; set < 2; ++set)
            if (const auto* atoms = effects().set(set).atom_table().find(id))
                return (*atoms)[0]->transform.origin[0];
        return NAN;
    }
    const effects_tng::Atom* effect_atom(int32_t id) {
        for (int set = 0; set < 2; ++set)
            if (const auto* atoms = effects().set(set).atom_table().find(id))
                return (*atoms)[0];
        return nullptr;
    }
    int32_t id_of(const std::string& lua) { return std::stoi(world_test::eval(L, lua)); }
};

TEST_F(EffectSpawnerTest, TheLoaderReadsEachElementWithItsDefaults) {
    SceneModelLoader loader;
    SceneModelLoader::DynamicObjectData* data = loader.load_object_file("mixed.xml", true, idstring());
    ASSERT_NE(data, nullptr);
    // The element without an object is left out.
    ASSERT_EQ(data->_effect_spawners.size(), 2u);
    const auto& sleeper = *data->_effect_spawners[0];
    EXPECT_EQ(sleeper.object, idstring("bulb"));
    EXPECT_EQ(sleeper.parameters.effect, idstring("glow"));
    EXPECT_FALSE(sleeper.parameters.active);
    // Absent, the fade is off: a plain kill.
    EXPECT_FALSE(sleeper.parameters.fade_kill);
    EXPECT_TRUE(sleeper.parameters.assign_parent);
    EXPECT_FALSE(sleeper.parameters.force_synch);
    const auto& synch = *data->_effect_spawners[1];
    EXPECT_TRUE(synch.parameters.active);
    EXPECT_TRUE(synch.parameters.force_synch);
    SceneModelLoader::DynamicObjectData* fader = loader.load_object_file("fader.xml", true, idstring());
    ASSERT_NE(fader, nullptr);
    ASSERT_EQ(fader->_effect_spawners.size(), 1u);
    EXPECT_TRUE(fader->_effect_spawners[0]->parameters.fade_kill);
}

TEST_F(EffectSpawnerTest, AnAttachedEffectFollowsItsObjectAndAFreeOneStays) {
    world_test::run(L, "follower = World:spawn_unit('follower', Vector3(100, 0, 0), Rotation()) "
                       "stayer = World:spawn_unit('stayer', Vector3(-100, 0, 0), Rotation()) "
                       "f = follower:get_objects_by_type('effect_spawner')[1] "
                       "s = stayer:get_objects_by_type('effect_spawner')[1]");
    EXPECT_TRUE(effects().has_effect(idstring("glow")));
    const int32_t followed = id_of("f:effect_id()");
    const int32_t free = id_of("s:effect_id()");
    ASSERT_GE(followed, 0);
    ASSERT_GE(free, 0);
    effect_frames(2);
    EXPECT_FLOAT_EQ(effect_x(followed), 100.0f);
    EXPECT_FLOAT_EQ(effect_x(free), -100.0f);
    world_test::run(L, "follower:warp_to(Vector3(300, 0, 0), Rotation()) stayer:warp_to(Vector3(-300, 0, 0), Rotation())");
    effect_frames(3);
    EXPECT_FLOAT_EQ(effect_x(followed), 300.0f);
    EXPECT_FLOAT_EQ(effect_x(free), -100.0f);
}

TEST_F(EffectSpawnerTest, ScriptsRestartEndAndLetGoOfTheEffect) {
    world_test::run(L, "sleeper = World:spawn_unit('sleeper', Vector3(0, 0, 0), Rotation()) "
                       "sp = sleeper:get_objects_by_type('effect_spawner')[1]");
    EXPECT_EQ(id_of("sp:effect_id()"), -1);
    world_test::run(L, "sp:activate()");
    const int32_t first = id_of("sp:effect_id()");
    ASSERT_GE(first, 0);
    effect_frames(2);
    ASSERT_NE(effect_atom(first), nullptr);
    // A second activate ends the first effect (a plain kill) and holds the new one.
    world_test::run(L, "sp:activate()");
    const int32_t second = id_of("sp:effect_id()");
    EXPECT_NE(second, first);
    effect_frames(2);
    EXPECT_EQ(effect_atom(first), nullptr);
    ASSERT_NE(effect_atom(second), nullptr);
    world_test::run(L, "sp:kill_effect()");
    EXPECT_EQ(id_of("sp:effect_id()"), -1);
    effect_frames(2);
    EXPECT_EQ(effect_atom(second), nullptr);

    // Detached, the effect outlives the unit; a held one does not.
    world_test::run(L, "sp:activate() detached = sp:effect_id() sp:detach_effect() "
                       "follower = World:spawn_unit('follower', Vector3(0, 0, 0), Rotation()) "
                       "held = follower:get_objects_by_type('effect_spawner')[1]:effect_id()");
    EXPECT_EQ(id_of("sp:effect_id()"), -1);
    const int32_t detached = id_of("detached");
    const int32_t held = id_of("held");
    effect_frames(2);
    world_test::run(L, "World:delete_unit(sleeper) World:delete_unit(follower)");
    effect_frames(2);
    EXPECT_NE(effect_atom(detached), nullptr);
    EXPECT_EQ(effect_atom(held), nullptr);
    EXPECT_EQ(world_test::eval(L, "sp:alive()"), "false");
    EXPECT_THAT(world_test::script_error(L, "sp:activate()"), HasSubstr("activate"));
}

TEST_F(EffectSpawnerTest, AFadingSpawnerFadesAndAMissingObjectFailsTheUnit) {
    world_test::run(L, "fader = World:spawn_unit('fader', Vector3(0, 0, 0), Rotation()) "
                       "id = fader:get_objects_by_type('effect_spawner')[1]:effect_id()");
    const int32_t id = id_of("id");
    effect_frames(2);
    ASSERT_NE(effect_atom(id), nullptr);
    EXPECT_LT(effect_atom(id)->lifetime, 0.0f);
    world_test::run(L, "World:delete_unit(fader)");
    effect_frames(2);
    // Fading: still there, now ending with its particles' two seconds.
    ASSERT_NE(effect_atom(id), nullptr);
    EXPECT_GE(effect_atom(id)->lifetime, 0.0f);

    EXPECT_THAT(world_test::script_error(L, "World:spawn_unit('broken', Vector3(0, 0, 0), Rotation())"),
                HasSubstr("Invalid object for effect spawner nowhere"));
}

} // namespace effect_spawner_test
