// The instance methods of the wave, queue and silent classes as scripts call
// them: each class answers with its own operation, arguments of the wrong
// kind become the empty name, 0 or no object, and a queue calls its
// cue-change callback with the cue, the sound object and the instance.
#include "instance_fixture.h"
#include "scripted_fixture.h"

namespace instance_script_test {

using openal_test::InstanceFixture;

const char* const script_bank = R"(<soundbank default_wavebank="tones">
    <sound name="first" wave="a440"/><sound name="second" wave="a440"/>
    <sound name="twice" attenuation="none" reverb="-60"><queue><sound name="first"/><sound name="second"/></queue></sound>
</soundbank>)";

class InstanceScriptTest : public openal_test::Scripted<InstanceFixture> {
protected:
    void SetUp() override {
        Scripted::SetUp();
        add_soundbank("script_queues", script_bank);
    }
};

TEST_F(InstanceScriptTest, WaveQueueAndSilentClassesAnswerWithTheirOwnOperations) {
    start_instances();
    openal::SoundObject& queued = placed("twice", {0, 100, 0});
    publish("wave", play(placed("tone", {0, 100, 0})));
    publish("queue", play(queued));
    publish("queued", &queued);
    publish("silent", play(placed("hush", {0, 100, 0})));
    run_lua(R"(
        local methods = {"stop", "is_playing", "pause", "unpause", "loop", "set_control", "set_control_ramp",
                         "get_control", "switch_sound", "last_queued_wave", "last_queued_cue", "offset",
                         "set_cue_change_callback", "set_timer"}
        for _, instance in ipairs({wave, queue, silent}) do
            for _, name in ipairs(methods) do assert(type(instance[name]) == "function", instance.type_name .. " " .. name) end
            assert(instance.playing_instances == nil)
        end
        assert(wave.type_name == "WaveInstance" and queue.type_name == "QueueInstance")
        assert(silent.type_name == "SilentInstance")

        -- Numbers and numeric strings are read; other values are 0 and the empty name.
        wave:set_control("gain_abs", "0.5")
        assert(wave:get_control("gain_abs") == 0.5)
        wave:set_control("pitch_abs", {})
        assert(wave:get_control("pitch_abs") == 0)
        assert(wave:get_control({}) == 0 and wave:get_control("nothing") == 0)
        assert(silent:get_control("gain_abs") == 0)

        -- A wave queues nothing; a queue names what it queued.
        assert(wave:last_queued_wave() == "" and wave:last_queued_cue() == "")
        local name, seconds = wave:offset()
        assert(name == "tone" and seconds >= 0)
        assert(select("#", silent:offset()) == 2 and select("#", queue:offset()) == 2)

        queue:set_cue_change_callback(function(cue, sound, instance)
            changes = (changes or "") .. cue .. ","
            assert(sound == queued and instance == queue)
        end)
        -- Foreign references and nil are no object; a non-sound switch changes nothing.
        queue:switch_sound(wave)
        queue:switch_sound(nil)
        wave:set_timer(queue)
        wave:loop(nil)
        wave:loop("any value")
        wave:pause()
        wave:unpause()
        wave:set_control_ramp("gain_abs", 1, 0, 2)
    )");
    run(150);
    run_lua(R"(
        -- Both entries are queued; the second plays.
        assert(queue:last_queued_wave() == "a440" and queue:last_queued_cue() == "second", queue:last_queued_cue())
        -- The first entry may be reported at the first update, after the callback was set.
        assert(changes == "second," or changes == "first,second,", tostring(changes))
        assert(silent:is_playing() == false)
        assert(wave:is_playing())
        wave:stop()
        assert(wave:is_playing() == false)
    )");
    EXPECT_ANY_THROW(run_lua("wave:pause()"));
}

} // namespace instance_script_test
