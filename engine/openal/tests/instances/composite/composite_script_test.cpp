// The instance methods of the composite and ambient classes as scripts call
// them: each class's own operation runs, arguments of the wrong kind become
// the empty name, 0 or no object, and "offset" pushes what the class pushes.
#include "composite_fixture.h"
#include "../scripted_fixture.h"

#include "openal/world/ambient_instance.h"

#include "korvelx/script/values/value_binders.h"

namespace composite_script_test {

using openal_test::CompositeFixture;

class CompositeScriptTest : public openal_test::Scripted<CompositeFixture> {
protected:
    // A sequence, a crossfade, a parametric sound and an ambient entry as
    // "seq", "fade", "engine" and "amb"; the ambient entry's object.
    openal::SoundObject& publish_composites() {
        publish("seq", play_cue("a_then_b"));
        publish("fade", play_cue("mix"));
        publish("engine", play_cue("engine"));
        openal::SoundObject& hum = placed("a", {0, 100, 0});
        publish("amb", world->ambient_entry(hum));
        return hum;
    }
};

TEST_F(CompositeScriptTest, EveryClassDispatchesToItsOwnOperations) {
    start_composite();
    kvl::script::bind_value_classes(L);
    publish_composites();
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

// The same calls with arguments of the wrong kind on one instance of each
// class that plays: names that are not strings are the empty name, values
// that are not numbers 0, and references that are dead, of another class or
// nil no object; "offset" pushes two values, none for the ambient class.
TEST_F(CompositeScriptTest, EveryClassConvertsItsArgumentsAlike) {
    start_composite();
    kvl::script::bind_value_classes(L);
    openal::Instance* stopped = play_cue("tone");
    publish("dead", stopped);
    publish("wave", play_cue("tone"));
    publish("queue", play_cue("a_twice"));
    openal::SoundObject& hum = publish_composites();
    run(2);
    stopped->stop();
    // A silent instance ends at its first update: it is called before that.
    publish("silent", play(placed("hush", {0, 100, 0})));
    run_lua(R"lua(
        assert(dead:alive() == false and dead:is_playing() == false)
        local classes = {
            {wave, "WaveInstance", 2, 0}, {silent, "SilentInstance", 2, 0}, {queue, "QueueInstance", 2, 0},
            {seq, "SequenceInstance", 2, 0}, {fade, "CrossfadeInstance", 2, nil}, {engine, "ParametricInstance", 2, 0},
            {amb, "AmbientInstance", 0, 0},
        }
        for _, case in ipairs(classes) do
            local instance, class, offsets, unnamed = case[1], case[2], case[3], case[4]
            assert(instance.type_name == class, class)
            assert(select("#", instance:offset()) == offsets, class .. " offset")
            -- A table or nil as the name: the empty name, which no class knows
            -- (a crossfade answers its position whatever the name).
            if unnamed then
                assert(instance:get_control({}) == unnamed, class .. " get_control({})")
                assert(instance:get_control(nil) == unnamed, class .. " get_control(nil)")
            end
            instance:set_control({}, 0.5)
            instance:set_control_ramp(false, 1, 0, 1)
            -- Values that are not numbers are 0; numeric strings are numbers.
            instance:set_control("gain_abs", "0.75")
            local heard = instance:get_control("gain_abs")
            instance:set_control("gain_abs", {})
            local zero = instance:get_control("gain_abs")
            if class == "WaveInstance" or class == "QueueInstance" or class == "ParametricInstance" then
                assert(heard == 0.75 and zero == 0, class .. " gain " .. heard .. " " .. zero)
            end
            instance:set_control("gain_abs", 1)
            -- Dead, foreign and missing references are no object.
            instance:switch_sound(dead)
            instance:switch_sound(instance)
            instance:switch_sound(nil)
            instance:set_timer(dead)
            instance:set_timer(instance)
            instance:set_timer(nil)
            assert(type(instance:last_queued_wave()) == "string" and type(instance:last_queued_cue()) == "string")
            assert(instance:is_playing(), class .. " plays on")
            assert(instance:alive(), class .. " lives on")
        end
    )lua");
    // Every class's methods report a dead reference as self alike.
    for (const char* instance : {"wave", "silent", "queue", "seq", "fade", "engine", "amb"})
        EXPECT_ANY_THROW(run_lua(std::string(instance) + ".pause(dead)")) << instance;
    run(2);
    EXPECT_TRUE(world->has_instances(&hum));
}

} // namespace composite_script_test
