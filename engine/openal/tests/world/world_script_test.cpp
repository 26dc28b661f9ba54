// "SoundWorld", "SoundObject" and "SoundBase" as scripts see them: each
// method once, with the argument rules, checked by asserts in Lua.
#include "../support/world_fixture.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/log.h"

namespace world_script_test {

using openal_test::WorldFixture;

class WorldScriptTest : public WorldFixture {
protected:
    void start_script() {
        start_world();
        kvl::Sound::register_script_class();
        openal::SoundObject::register_script_class();
        kvl::script::bind_value_classes(L);
        world->push(L);
        lua_setglobal(L, "Sound");
        ear = &object_at({0, 0, 0});
        ear->push(L);
        lua_setglobal(L, "ear");
    }
    void run(const std::string& code) {
        kvl::script::StackGuard guard(L);
        kvl::script::State(L).run_string(code);
    }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::Object3D* ear = nullptr;
};

TEST_F(WorldScriptTest, TheClassesAndTheirIds) {
    start_script();
    run(R"(
        assert(Sound.type_name == "SoundWorld")
        assert(Sound:alive())
        assert(Sound == Sound)
        local s = Sound:make("near")
        assert(s.type_name == "SoundObject")
        assert(s:cue() == "near" and s:bank() == "")
    )");
    EXPECT_TRUE(world->is_a(0xF2B056FE));
    EXPECT_TRUE(world->is_a(0x2B327340));
    EXPECT_TRUE(world->is_a(0x0024AA91));
    EXPECT_TRUE(world->is_script_class(0x2B327340));
    EXPECT_FALSE(world->is_script_class(0xF2B056FE));
    openal::SoundObject& object = sound("near");
    EXPECT_TRUE(object.is_a(0x9D07E0E0));
    EXPECT_TRUE(object.is_a(0x90172CED));
    EXPECT_TRUE(object.is_script_class(0x90172CED));
    EXPECT_FALSE(object.is_script_class(0x9D07E0E0));
}

TEST_F(WorldScriptTest, WorldMethods) {
    start_script();
    kvl::LogCapture log;
    run(R"(
        assert(Sound:make("nothing") == nil)
        assert(Sound:make("") == nil)
        assert(Sound:make_bank("fx", "nothing") == nil)
        assert(Sound:make_bank("fx", "far"):bank() == "fx")

        Sound:clear_listeners()
        local id = Sound:add_listener(ear)
        assert(id == 1)
        local a, b, c = Sound:listener(id)
        assert(a == ear and b == ear and c == ear)
        assert(select("#", Sound:listener(42)) == 0)
        Sound:set_listener(id, ear, ear, ear)
        Sound:set_listener_parameter(id, "floor", 3)
        assert(Sound:listener_parameter(id, "floor") == "3")
        local all = Sound:listeners()
        assert(#all == 1 and all[1].id == 1 and all[1].distance_source == ear)
        assert(all[1].parameters.floor == "3")
        Sound:set_listener_enabled(id, false)
        assert(#Sound:listeners() == 0)
        Sound:remove_listener(id)
        Sound:set_listener_enabled(id, true)
        assert(#Sound:listeners() == 1)

        Sound:set_volume("music", -6)
        assert(math.abs(Sound:get_volume("music") + 6) < 0.001)
        Sound:set_control("music", "pitch_abs", 2)
        assert(Sound:get_control("music", "pitch_abs") == 2)
        Sound:set_control_ramp("music", "gain_abs", 0, 0.5, 0)
        assert(Sound:get_control("music", "gain_abs") == 0.5)
        local names = Sound:categories()
        assert(#names == 1 and names[1] == "music")
        Sound:pause("music")
        Sound:unpause("music")

        local before = Sound:is_overriding_music()
        Sound:override_music(true)
        assert(Sound:is_overriding_music() == before)

        Sound:add_soundbank("fx")
        local banks = Sound:soundbanks()
        assert(#banks == 1 and banks[1] == "fx")
        assert(#Sound:cues("fx") == 8)

        assert(Sound:num_environments() == 0)
        assert(Sound:environment_name(-1) == "")
        assert(Sound:environment_name(Sound:num_environments()) == "")
        Sound:set_environment("hall")
        Sound:set_environment_blend("hall", "cave", 0.5)
        Sound:blend_environment("hall", 1)
        assert(Sound:environment_parameter("hall", "echo_distance") == 0)

        Sound:set_occlusion_range(100, 200)
        Sound:set_occlusion_slot_mask(1, 2)
        Sound:reset_occlusion()
        Sound:set_falloff(1, 0.5)
        assert(#Sound:playing_in_sphere() == 0)
        assert(#Sound:playing_in_sphere(Vector3(0, 0, 0), 100) == 0)
        assert(#Sound:playing_in_sphere(Vector3(0, 0, 0), 100, true) == 0)
    )");
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "Cannot make sound with empty cue."));
    EXPECT_EQ(world->listener_set().enabled().size(), 1u);
    EXPECT_NEAR(world->falloff(1.5f), 0.75f, 1e-6f);
}

// A number no category, ramp or range can take is the script's error, naming
// the call, and the category keeps its level (a NaN volume once failed a
// check only after the category had taken it).
TEST_F(WorldScriptTest, NumbersThatAreNotFiniteAreRefusedNamingTheCall) {
    start_script();
    run("Sound:set_volume('music', -6)");
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"Sound:set_volume('music', 0/0)", "[Lua] SoundWorld:set_volume argument 3 needs finite numbers, got nan"},
        {"Sound:set_volume('music', -math.huge)",
         "[Lua] SoundWorld:set_volume argument 3 needs finite numbers, got -inf"},
        {"Sound:set_control('music', 'pitch_abs', 0/0)",
         "[Lua] SoundWorld:set_control argument 4 needs finite numbers, got nan"},
        {"Sound:set_control_ramp('music', 'gain_abs', 0, math.huge, 0)",
         "[Lua] SoundWorld:set_control_ramp argument 5 needs finite numbers, got inf"},
        {"Sound:set_falloff(0/0, 1)", "[Lua] SoundWorld:set_falloff argument 2 needs finite numbers, got nan"},
    };
    for (const auto& c : cases) {
        kvl::script::StackGuard guard(L);
        const kvl::script::Stack results = kvl::script::State(L).run_string(
            std::string("local ok, message = coroutine.resume(coroutine.create(function() ") + c.call +
            " end)) return tostring(ok) .. ' ' .. tostring(message)");
        EXPECT_EQ(kvl::script::StackValue(L, results.first()).to_string(), std::string("false ") + c.message)
            << c.call;
    }
    run("assert(math.abs(Sound:get_volume('music') + 6) < 0.001)");
}

TEST_F(WorldScriptTest, SoundObjectMethods) {
    start_script();
    run(R"(
        local s = Sound:make("near")
        assert(s:play("gain_db", -6, "offset", 1, {floor = "wood"}) == nil)
        assert(math.abs(s:get_control("gain_db") + 6) < 0.001)
        s:prime()
        s:set_position(Vector3(1, 2, 3))
        s:set_rotation(Rotation(0, 0, 0))
        s:set_velocity(Vector3(0, 0, 0))
        s:stop()
        s:pause()
        s:unpause()
        s:set_output(ear)
        s:set_output(nil)
        s:set_ambient(false)
        s:set_control("pitch_tones", 12)
        assert(s:get_control("pitch_abs") == 2)
        s:set_control_for_new("t", 0.5)
        assert(s:get_control("t") == 0.5)
        s:set_control_ramp("crossfade", 0, 1, 0)
        assert(s:get_control("crossfade") == 1)
        assert(s:is_playing() == false)
        assert(s:is_playing(ear) == false)
        s:switch_sound(Sound:make("far"))
        assert(s:last_queued_wave() == "")
        assert(s:last_queued_cue() == "")
        assert(select("#", s:offset()) == 0)
        s:set_cue_change_callback(function() end)
        s:force_effect("none")
        s:set_extent(Vector3(1, 1, 1))
        s:loop(true)
    )");
}

TEST_F(WorldScriptTest, ScriptMadeObjectsGoWithTheirLastReference) {
    start_script();
    run("held = Sound:make('near')");
    EXPECT_EQ(world->ramps().size(), 0u);
    run("held:set_control_ramp('t', 0, 1, 5)");
    EXPECT_EQ(world->ramps().size(), 1u);
    run("held = nil; collectgarbage('collect'); collectgarbage('collect')");
    EXPECT_EQ(world->ramps().size(), 0u);
}

TEST_F(WorldScriptTest, ScriptOwnedObjectsGoWithTheWorld) {
    start_script();
    run("kept = Sound:make('near')");
    EXPECT_EQ(world->object_count(), 1u);
    world.reset();
    run("assert(not kept:alive())");
}

} // namespace world_script_test
