// The instance methods of the composite and ambient classes as scripts call
// them: each class's own operation runs, arguments of the wrong kind become
// the empty name, 0 or no object, and "offset" pushes what the class pushes.
#include "composite_fixture.h"
#include "../scripted_fixture.h"

#include "openal/world/ambient_instance.h"

#include "korvelx/script/values/value_binders.h"

namespace composite_script_test {

using openal_test::CompositeFixture;

using CompositeScriptTest = openal_test::Scripted<CompositeFixture>;

TEST_F(CompositeScriptTest, EveryClassDispatchesToItsOwnOperations) {
    start_composite();
    kvl::script::bind_value_classes(L);
    publish("seq", play_cue("a_then_b"));
    publish("fade", play_cue("mix"));
    publish("engine", play_cue("engine"));
    openal::SoundObject& hum = placed("a", {0, 100, 0});
    publish("amb", world->ambient_entry(hum));
    run(2);
    run_lua(R"(
        local methods = {"stop", "is_playing", "pause", "unpause", "loop", "set_control", "set_control_ramp",
                         "get_control", "switch_sound", "last_queued_wave", "last_queued_cue", "offset",
                         "set_cue_change_callback", "set_timer"}
        for _, instance in ipairs({seq, fade, engine, amb}) do
            for _, name in ipairs(methods) do assert(type(instance[name]) == "function", instance.type_name .. " " .. name) end
        end
        assert(seq.type_name == "SequenceInstance" and fade.type_name == "CrossfadeInstance")
        assert(engine.type_name == "ParametricInstance" and amb.type_name == "AmbientInstance")
        assert(type(seq.playing_instances) == "function" and fade.playing_instances == nil)

        -- A crossfade answers its position for any name, a table included.
        fade:set_control("crossfade", 0.5)
        assert(fade:get_control({}) == 0.5)
        fade:set_control("crossfade", "not a number")
        assert(fade:get_control("crossfade") == 0)
        engine:set_control("t", "0.25")
        assert(engine:get_control("t") == 0.25)
        assert(engine:get_control(nil) == 0 and engine:get_control("nothing") == 0)
        -- The ambient handle forwards to the instance playing for its entry.
        assert(amb:is_playing() and amb:get_control("gain_abs") == 1)

        local name, seconds = seq:offset()
        assert(name == "a_then_b" and type(seconds) == "number")
        assert(select("#", fade:offset()) == 2)
        assert(select("#", amb:offset()) == 0)
        assert(seq:last_queued_wave() == "" and seq:last_queued_cue() == "")
        local children = seq:playing_instances()
        assert(#children == 1 and children[1]:alive())

        -- Foreign and missing references are no object.
        seq:set_timer(fade)
        seq:switch_sound(nil)
        seq:set_cue_change_callback(function() end)
        engine:loop(1)
        seq:pause()
        seq:unpause()
        assert(fade:is_playing())
        fade:stop()
        assert(fade:is_playing() == false)
        amb:stop()
        assert(amb:is_playing() == false)
    )");
    // Other methods report a dead reference.
    EXPECT_ANY_THROW(run_lua("fade:pause()"));
    // The sequence got no timer from the crossfade: its time stands still.
    const double before = world->time();
    run(10);
    EXPECT_GT(world->time(), before);
    run_lua(R"(
        local name, seconds = seq:offset()
        held_seconds = seconds
    )");
    lua_getglobal(L, "held_seconds");
    const double held = lua_tonumber(L, -1);
    lua_pop(L, 1);
    run(10);
    run_lua("local name, seconds = seq:offset() assert(seconds == held_seconds)");
    EXPECT_GT(held, 0.0);
}

} // namespace composite_script_test
