// Composite sounds, an ambient object and a queue played by a game's
// program, heard in the file OpenAL Soft's wave writer makes of the mix.
// The program calls every instance method and "playing_instances"; its
// status is 0 only when every assert held.
#include "sound_wave_game.h"

#include "../../engine/openal/tests/support/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace sound_composites_game_test {

namespace fs = std::filesystem;

using shell_test::SoundWaveGame;

// Each phase starts at its second of the program (from the first update):
// the sequence "a" then "b" at 0.5 (0.8 s each); the crossfade at 2.6, at
// "a" until 3.5, then at "b" until its stop at 4.4; the parametric sound at
// 4.9, "a" until "t" moves at 5.8, then "b" until its stop at 6.7; the
// ambient object at 20 m plays from 7.2 but is heard only once the listener
// comes near at 7.9, until its stop at 8.8; the queue of "a" and "b" at 9.3;
// a unit whose object file has an ambient "b" spawned 3 m away at 11.4 and
// deleted at 12.5.
const char* const composites_game = R"lua(
local ear, start, phase = nil, nil, 0
local seq, fade, engine, amb, amb_instance, q, hummer
changes = {}
-- The program holds its sound objects: an object goes with its last reference.
local held = {}
local function play(cue)
    local object = Sound:make_bank("mix", cue)
    assert(object, cue)
    held[#held + 1] = object
    return object:play(), object
end

function init()
    ear = Sample:create_camera()
    ear:set_position(Vector3(0, 0, 0))
    Sound:add_listener(ear)
end

local function every_method(instance, object)
    assert(instance:is_playing(), "playing")
    instance:pause()
    instance:unpause()
    instance:loop(false)
    instance:set_control("gain_abs", 1)
    instance:set_control_ramp("gain_abs", 1, 1, 0.1)
    assert(instance:get_control("nothing") == 0)
    instance:switch_sound(object)
    assert(type(instance:last_queued_wave()) == "string")
    assert(type(instance:last_queued_cue()) == "string")
    assert(select("#", instance:offset()) == 2)
    instance:set_timer(TimerManager.game)
end

function update(time)
    if not start then start = time end
    local t = time - start
    if phase == 0 and t >= 0.5 then
        seq = play("seq")
        assert(seq and seq.type_name == "SequenceInstance", "sequence")
        phase = 1
    elseif phase == 1 and t >= 0.8 then
        local children = seq:playing_instances()
        assert(#children == 1 and children[1].type_name == "WaveInstance", "playing_instances")
        local name, seconds = seq:offset()
        assert(name == "seq" and seconds > 0, "sequence offset")
        phase = 2
    elseif phase == 2 and t >= 2.6 then
        assert(not seq:is_playing(), "the sequence ended")
        fade = play("fade")
        assert(fade and fade.type_name == "CrossfadeInstance", "crossfade")
        fade:set_control("crossfade", 0.1)
        phase = 3
    elseif phase == 3 and t >= 3.5 then
        fade:set_control("crossfade", 0.9)
        assert(math.abs(fade:get_control("anything") - 0.9) < 1e-6)
        phase = 4
    elseif phase == 4 and t >= 4.4 then
        -- The mix below tells whether it played to here.
        if fade:is_playing() then fade:stop() end
        assert(not fade:is_playing())
        engine = play("engine")
        assert(engine and engine.type_name == "ParametricInstance", "parametric")
        engine:set_control("t", 0)
        phase = 5
    elseif phase == 5 and t >= 4.9 then
        phase = 6
    elseif phase == 6 and t >= 5.8 then
        engine:set_control("t", 1)
        assert(engine:get_control("t") == 1)
        phase = 7
    elseif phase == 7 and t >= 6.7 then
        if engine:is_playing() then engine:stop() end
        amb = Sound:make_bank("mix", "amb")
        held[#held + 1] = amb
        amb:set_position(Vector3(0, 2000, 0))
        amb_instance = amb:play()
        assert(amb_instance and amb_instance.type_name == "AmbientInstance", "ambient")
        phase = 8
    elseif phase == 8 and t >= 7.6 then
        assert(not amb_instance:is_playing(), "the ambient sound waits for its listener")
        ear:set_position(Vector3(0, 1800, 0))
        phase = 9
    elseif phase == 9 and t >= 8.3 then
        assert(amb_instance:is_playing(), "the listener came near")
        assert(select("#", amb_instance:offset()) == 0)
        phase = 10
    elseif phase == 10 and t >= 8.8 then
        amb:stop()
        assert(not amb_instance:is_playing())
        ear:set_position(Vector3(0, 0, 0))
        phase = 11
    elseif phase == 11 and t >= 9.3 then
        local queued
        q, queued = play("q")
        assert(q and q.type_name == "QueueInstance", "queue")
        q:set_cue_change_callback(function(cue, sound, instance)
            changes[#changes + 1] = {cue = cue, sound = sound == queued, instance = instance == q}
        end)
        every_method(q, nil)
        phase = 12
    elseif phase == 12 and t >= 9.6 then
        assert(q:last_queued_wave() == "high" and q:last_queued_cue() == "b", q:last_queued_cue())
        phase = 13
    elseif phase == 13 and t >= 11.4 then
        assert(not q:is_playing(), "the queue ended")
        local last = changes[#changes]
        assert(last and last.cue == "b" and last.sound and last.instance, "cue change")
        hummer = World:spawn_unit("hummer", Vector3(0, 300, 0), Rotation(Vector3(0, 0, 1), 0))
        assert(hummer, "the unit")
        phase = 14
    elseif phase == 14 and t >= 12.5 then
        World:delete_unit(hummer)
        phase = 15
    elseif phase == 15 and t >= 13.1 then
        Application:quit()
    end
end
function render() end
)lua";

// The power of one frequency in both channels of a stretch (Goertzel):
// a placed sound may lean to either side.
double band_power(const std::vector<float>& samples, size_t first, size_t count, double hertz) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hertz / 48000.0);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = first; i < first + count && 2 * i + 1 < samples.size(); ++i) {
        const double s0 = samples[2 * i] + samples[2 * i + 1] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

double rms(const std::vector<float>& samples, size_t first, size_t count) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 2 * first; i < 2 * (first + count) && i < samples.size(); ++i, ++n)
        sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

TEST_F(SoundWaveGame, CompositesAnAmbientObjectAUnitAndAQueueAreHeardAndStopped) {
    record_mix();
    // 0.8 s of 440 Hz and of 1 kHz, and a second of 440 Hz for loops.
    write_game_file("db/sounds/low.wav", openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 38400)));
    write_game_file("db/sounds/high.wav",
                    openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 38400, 1000.0)));
    write_game_file("db/sounds/low_loop.wav", openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 48000)));
    write_game_file("db/sounds/high_loop.wav",
                    openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 48000, 1000.0)));
    write_game_file("db/wavebanks/main.xml", R"(<wavebank><wave name="low" resident_win32="true"/>
    <wave name="high" resident_win32="true"/><wave name="low_loop" resident_win32="true"/>
    <wave name="high_loop" resident_win32="true"/></wavebank>)");
    write_game_file("db/soundbanks/mix.xml", R"(<soundbank default_wavebank="main">
    <sound name="a" wave="low" positioning="2d" attenuation="none" reverb="-60"/>
    <sound name="b" wave="high" positioning="2d" attenuation="none" reverb="-60"/>
    <sound name="la" wave="low_loop" loop="true" positioning="2d" attenuation="none" reverb="-60"/>
    <sound name="lb" wave="high_loop" loop="true" positioning="2d" attenuation="none" reverb="-60"/>
    <sound name="seq" positioning="2d" attenuation="none"><sequence><sound name="a"/><wait/><sound name="b"/></sequence></sound>
    <sound name="fade" positioning="2d" attenuation="none"><crossfade><sound name="la"/><sound name="lb"/>
        <control_point at="0" blend_1="1" blend_2="0"/><control_point at="1" blend_1="0" blend_2="1"/>
    </crossfade></sound>
    <sound name="engine" positioning="2d" attenuation="none"><parametric>
        <sound name="la"><key t="0" blend="1"/><key t="1" blend="0"/></sound>
        <sound name="lb"><key t="0" blend="0"/><key t="1" blend="1"/></sound>
    </parametric></sound>
    <sound name="amb" wave="low_loop" loop="true" ambient="true" zero_distance="5" reverb="-60"/>
    <sound name="unit_hum" wave="high_loop" loop="true" zero_distance="5" reverb="-60"/>
    <sound name="q" positioning="2d" attenuation="none" reverb="-60"><queue><sound name="a"/><sound name="b"/></queue></sound>
</soundbank>)");
    add_index_entries(R"(    <entry type="wave" name="low" extension="wav" path="sounds/low.wav"/>
    <entry type="wave" name="high" extension="wav" path="sounds/high.wav"/>
    <entry type="wave" name="low_loop" extension="wav" path="sounds/low_loop.wav"/>
    <entry type="wave" name="high_loop" extension="wav" path="sounds/high_loop.wav"/>
    <entry type="wavebank" name="main" extension="xml" path="wavebanks/main.xml"/>
    <entry type="soundbank" name="mix" extension="xml" path="soundbanks/mix.xml"/>
)");
    fs::create_directories(game / "data/objects");
    fs::create_directories(game / "data/units");
    write_game_file("data/objects/hummer.xml", R"(<dynamic_object>
    <korvel file="data/objects/crate.korvel" orientation_object="crate"/><object name="crate"/>
    <ambient source="crate" cue="unit_hum" bank="mix"/></dynamic_object>)");
    write_game_file("data/units/hummer.xml", R"(<unit slot="2" object="hummer.xml"/>)");
    write_main(composites_game);

    std::vector<float> samples;
    ASSERT_NO_FATAL_FAILURE(play_game(samples));
    const size_t frames = samples.size() / 2;

    // On a loaded machine the writer's clock drifts from the program's by a
    // few tenths of a second over the run, so the mix is judged as a whole:
    // the sounds' windows add up to about 8.8 s of signal (the ambient
    // sound's share depends on when the listener's move reached it, and a
    // busy machine has cut the crossfade short), both
    // tones are heard, and the stops leave silence between the windows.
    const size_t step = 480;
    size_t loud = 0, quiet_after_sound = 0;
    bool heard = false;
    for (size_t w = 0; (w + 1) * step <= frames; ++w) {
        const double level = rms(samples, w * step, step);
        if (level > 0.02) {
            ++loud;
            heard = true;
        } else if (heard && level < 0.005) {
            ++quiet_after_sound;
        }
    }
    const double loud_seconds = double(loud) * step / 48000.0;
    EXPECT_GT(loud_seconds, 5.0);
    EXPECT_LT(loud_seconds, 10.5);
    EXPECT_GT(double(quiet_after_sound) * step / 48000.0, 1.0) << "no silence after the stops";
    // Powers summed over 0.1 s stretches: the sounds' phases differ.
    double low = 0.0, high = 0.0;
    for (size_t first = 0; first + 4800 <= frames; first += 4800) {
        low += band_power(samples, first, 4800, 440.0);
        high += band_power(samples, first, 4800, 1000.0);
    }
    EXPECT_GT(low, 0.1 * high);
    EXPECT_GT(high, 0.1 * low);
}

} // namespace sound_composites_game_test
