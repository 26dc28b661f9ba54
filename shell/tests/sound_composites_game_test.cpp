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
#include <sstream>
#include <string>
#include <vector>

namespace sound_composites_game_test {

namespace fs = std::filesystem;

using shell_test::SoundWaveGame;

// The phases run by the wall clock, which the writer's file follows (the
// game's clock may fall behind it on a busy machine), each a set time after
// the change before it: the sequence of "a" then "b"; the crossfade at 0.1,
// then moved to 0.9, stopped; the parametric sound at "t" 0, then 1,
// stopped; the ambient object far away, then its listener comes near,
// stopped; the queue of "a" and "bq" (1 kHz for 1.6 s: its span runs from
// the frame that saw it start, which a busy machine may see late); a unit
// whose object file has an ambient "b" spawned 3 m away, then deleted. The
// program logs the wall-clock seconds of each span where a tone must be heard
// ("loud", with its frequency) and of each span after the stops that must be
// silent ("quiet"), from the frames it saw each change in.
const char* const composites_game = R"lua(
local ear, start, phase = nil, nil, 0
local seq, fade, engine, amb, amb_instance, q, hummer
local at = {}
changes = {}
-- The program holds its sound objects: an object goes with its last reference.
local held = {}
local function play(cue)
    local object = Sound:make_bank("mix", cue)
    assert(object, cue)
    held[#held + 1] = object
    return object:play(), object
end
local function now() return TimerManager:wall():time() end
-- A change made in this frame has reached the mix by the second frame after
-- it (a child started by the world plays from its first update): that
-- frame's time goes to at[key].
local settling = {}
local function settle(key) settling[key] = 1 end
local function loud(name, hertz, from, to)
    print(string.format("[composites] loud %s %d %.4f %.4f", name, hertz, from, to))
end
local function quiet(from, to)
    print(string.format("[composites] quiet %.4f %.4f", from, to))
end
-- Plays a cue of the class after a silence that began at quiet_from; the
-- instance and the time it started.
local function start_playing(cue, class, quiet_from)
    local instance = play(cue)
    assert(instance and instance.type_name == class, class)
    local started = now()
    quiet(quiet_from, started)
    return instance, started
end
-- Moves a control, which reads back; logs the span before the move and returns its time.
local function move(instance, control, value, span, hertz, from)
    instance:set_control(control, value)
    assert(math.abs(instance:get_control(control) - value) < 1e-6, control)
    local moved = now()
    loud(span, hertz, from, moved)
    return moved
end
-- Stops a sound that must still be playing; logs its last span and returns its end.
local function stop_playing(instance, what, span, hertz, from)
    assert(instance:is_playing(), what .. " plays until it is stopped")
    instance:stop()
    assert(not instance:is_playing(), what .. " stopped")
    local stopped = now()
    loud(span, hertz, from, stopped)
    return stopped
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
    instance:set_timer(TimerManager:game())
end

function update()
    if not start then start = now() end
    for key, frames in pairs(settling) do
        if frames == 0 then
            at[key] = now()
            settling[key] = nil
        else
            settling[key] = frames - 1
        end
    end
    if phase == 0 and now() >= start + 0.5 then
        seq = play("seq")
        assert(seq and seq.type_name == "SequenceInstance", "sequence")
        at.seq = now()
        at.seq_a_playing = at.seq
        phase = 1
    elseif phase == 1 then
        -- The sequence plays one child at a time: "a", then "b".
        local children = seq:playing_instances()
        assert(#children <= 1, "playing_instances")
        if #children == 1 then
            assert(children[1].type_name == "WaveInstance", "a wave child")
            local child = children[1]:offset()
            -- "b" starts in the update after "a" ended: "a" ends between the
            -- last frame that saw it and the first that saw "b".
            if child == "a" then
                at.seq_a_playing = now()
            elseif child == "b" then
                local name, seconds = seq:offset()
                assert(name == "seq" and seconds > 0, "sequence offset")
                at.seq_b = now()
                at.seq_playing = at.seq_b
                phase = 2
            end
        end
    elseif phase == 2 and seq:is_playing() then
        -- As the queue's below: the sequence ends between the last frame that
        -- saw it play and the first that did not.
        at.seq_playing = now()
    elseif phase == 2 then
        at.seq_end = now()
        loud("seq_a", 440, at.seq, at.seq_a_playing)
        loud("seq_b", 1000, at.seq_b, at.seq_playing)
        phase = 3
    elseif phase == 3 and now() >= at.seq_end + 0.8 then
        fade, at.fade = start_playing("fade", "CrossfadeInstance", at.seq_end)
        fade:set_control("crossfade", 0.1)
        phase = 4
    elseif phase == 4 and now() >= at.fade + 1 then
        at.fade_b = move(fade, "crossfade", 0.9, "fade_a", 440, at.fade)
        settle("fade_b_heard")
        assert(math.abs(fade:get_control("anything") - 0.9) < 1e-6)
        phase = 5
    elseif phase == 5 and now() >= at.fade_b + 1 then
        at.fade_end = stop_playing(fade, "the crossfade of loops", "fade_b", 1000, at.fade_b_heard)
        phase = 6
    elseif phase == 6 and now() >= at.fade_end + 0.8 then
        engine, at.engine = start_playing("engine", "ParametricInstance", at.fade_end)
        engine:set_control("t", 0)
        phase = 7
    elseif phase == 7 and now() >= at.engine + 1 then
        at.engine_b = move(engine, "t", 1, "engine_a", 440, at.engine)
        settle("engine_b_heard")
        phase = 8
    elseif phase == 8 and now() >= at.engine_b + 1 then
        at.engine_end = stop_playing(engine, "the parametric sound", "engine_b", 1000, at.engine_b_heard)
        phase = 9
    elseif phase == 9 and now() >= at.engine_end + 0.8 then
        amb = Sound:make_bank("mix", "amb")
        held[#held + 1] = amb
        amb:set_position(Vector3(0, 2000, 0))
        amb_instance = amb:play()
        assert(amb_instance and amb_instance.type_name == "AmbientInstance", "ambient")
        phase = 10
    elseif phase == 10 and now() >= at.engine_end + 1.6 then
        assert(not amb_instance:is_playing(), "the ambient sound waits for its listener")
        ear:set_position(Vector3(0, 1800, 0))
        at.near = now()
        quiet(at.engine_end, at.near)
        phase = 11
    elseif phase == 11 and amb_instance:is_playing() then
        at.amb = now()
        assert(select("#", amb_instance:offset()) == 0)
        phase = 12
    elseif phase == 12 and now() >= at.amb + 1 then
        amb:stop()
        assert(not amb_instance:is_playing())
        ear:set_position(Vector3(0, 0, 0))
        at.amb_end = now()
        loud("ambient", 440, at.amb, at.amb_end)
        phase = 13
    elseif phase == 13 and now() >= at.amb_end + 0.8 then
        local queued
        q, queued = play("q")
        assert(q and q.type_name == "QueueInstance", "queue")
        q:set_cue_change_callback(function(cue, sound, instance)
            changes[#changes + 1] = {cue = cue, sound = sound == queued, instance = instance == q, at = now()}
        end)
        every_method(q, nil)
        at.q = now()
        quiet(at.amb_end, at.q)
        phase = 14
    elseif phase == 14 and now() - at.q >= 0.3 then
        -- Both entries are queued while the first plays.
        assert(q:last_queued_wave() == "high_long" and q:last_queued_cue() == "bq", q:last_queued_cue())
        at.q_playing = now()
        phase = 15
    elseif phase == 15 and q:is_playing() then
        -- The queue ends between the last frame that saw it play and the
        -- first that did not: on a busy machine frames lie far apart.
        at.q_playing = now()
    elseif phase == 15 then
        local last = changes[#changes]
        assert(last and last.cue == "bq" and last.sound and last.instance, "cue change")
        at.q_end = now()
        loud("queue_a", 440, at.q, last.at)
        loud("queue_b", 1000, last.at, at.q_playing)
        phase = 16
    elseif phase == 16 and now() >= at.q_end + 0.8 then
        hummer = World:spawn_unit("hummer", Vector3(0, 300, 0), Rotation(Vector3(0, 0, 1), 0))
        assert(hummer, "the unit")
        at.hummer = now()
        settle("hummer_heard")
        quiet(at.q_end, at.hummer)
        phase = 17
    elseif phase == 17 and now() >= at.hummer + 1 then
        World:delete_unit(hummer)
        at.hummer_end = now()
        loud("unit", 1000, at.hummer_heard, at.hummer_end)
        phase = 18
    elseif phase == 18 and now() >= at.hummer_end + 0.8 then
        quiet(at.hummer_end, now())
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

// A span the program logged: a tone's frequency, or 0 for silence, between
// two readings of the wall clock.
struct Span {
    std::string name;
    int hertz = 0;
    double from = 0.0, to = 0.0;
};

std::vector<Span> logged_spans(const std::string& printed) {
    std::vector<Span> spans;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("[composites] ");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 13));
        std::string kind;
        Span span;
        words >> kind;
        if (kind == "loud") words >> span.name >> span.hertz;
        else if (kind == "quiet") span.name = "quiet";
        else continue;
        words >> span.from >> span.to;
        if (words) spans.push_back(span);
    }
    return spans;
}

// 10 ms blocks; spans are judged without their first and last 0.15 s, which
// allows for the frame that saw a change and for the writer's thread, which
// renders late on a busy machine and so mixes a change a little early.
const size_t block = 480;
const double margin = 0.15;

size_t first_loud_block(const std::vector<float>& samples, size_t from, size_t to) {
    for (size_t at = from; at + block <= to && at + block <= samples.size() / 2; at += block)
        if (rms(samples, at, block) > 0.02) return at;
    return to;
}

// The spans in time order, each with the file's frame of the wall clock's
// zero (less 48000 × seconds) for it. A sound that the program starts after
// a silence places itself and the spans up to the next such sound: its onset
// is looked for within half a second of where the sound before placed it, so
// that a writer falling behind the wall clock on a busy machine shifts no
// later span. The first sound's onset is the file's first. The ambient
// sounds start when the world finds their listener near, a frame or two
// after the program's change, and so place nothing.
struct Placed {
    Span span;
    double offset = 0.0;
};

std::vector<Placed> placed_spans(const std::vector<float>& samples, std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    const size_t frames = samples.size() / 2;
    std::vector<Placed> out;
    double offset = std::nan("");
    bool after_silence = true;
    for (const Span& span : spans) {
        const bool started_by_program = span.name != "ambient" && span.name != "unit";
        if (span.hertz > 0 && after_silence && (started_by_program || std::isnan(offset))) {
            const double expected = std::isnan(offset) ? 0.0 : span.from * 48000.0 + offset;
            const size_t from = std::isnan(offset) ? 0 : size_t(std::max(0.0, expected - 24000.0));
            const size_t to = std::isnan(offset) ? frames : size_t(std::max(0.0, expected + 24000.0));
            const size_t onset = first_loud_block(samples, from, to);
            EXPECT_LT(onset, to) << span.name << " not heard where it begins";
            if (onset < to) offset = double(onset) - span.from * 48000.0;
        }
        after_silence = span.hertz == 0;
        if (!std::isnan(offset)) out.push_back({span, offset});
    }
    return out;
}

TEST_F(SoundWaveGame, CompositesAnAmbientObjectAUnitAndAQueueAreHeardAndStopped) {
    record_mix();
    // 0.8 s of 440 Hz and of 1 kHz, 1.6 s of 1 kHz for the queue, and a second of each for loops.
    write_game_file("db/sounds/low.wav", openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 38400)));
    write_game_file("db/sounds/high.wav",
                    openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 38400, 1000.0)));
    write_game_file("db/sounds/high_long.wav",
                    openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 76800, 1000.0)));
    write_game_file("db/sounds/low_loop.wav", openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 48000)));
    write_game_file("db/sounds/high_loop.wav",
                    openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 48000, 1000.0)));
    write_game_file("db/wavebanks/main.xml", R"(<wavebank><wave name="low" resident_win32="true"/>
    <wave name="high" resident_win32="true"/><wave name="low_loop" resident_win32="true"/>
    <wave name="high_loop" resident_win32="true"/><wave name="high_long" resident_win32="true"/></wavebank>)");
    // The placed sounds do not fade, so that they are judged by the same
    // levels as the others; their 5 m still give the ambient range.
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
    <sound name="amb" wave="low_loop" loop="true" ambient="true" zero_distance="5" attenuation="none" reverb="-60"/>
    <sound name="unit_hum" wave="high_loop" loop="true" zero_distance="5" attenuation="none" reverb="-60"/>
    <sound name="bq" wave="high_long" positioning="2d" attenuation="none" reverb="-60"/>
    <sound name="q" positioning="2d" attenuation="none" reverb="-60"><queue><sound name="a"/><sound name="bq"/></queue></sound>
</soundbank>)");
    add_index_entries(R"(    <entry type="wave" name="low" extension="wav" path="sounds/low.wav"/>
    <entry type="wave" name="high" extension="wav" path="sounds/high.wav"/>
    <entry type="wave" name="low_loop" extension="wav" path="sounds/low_loop.wav"/>
    <entry type="wave" name="high_loop" extension="wav" path="sounds/high_loop.wav"/>
    <entry type="wave" name="high_long" extension="wav" path="sounds/high_long.wav"/>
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
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(play_game(samples, &printed));
    const std::vector<Span> spans = logged_spans(printed);
    ASSERT_EQ(std::count_if(spans.begin(), spans.end(), [](const Span& s) { return s.hertz > 0; }), 10) << printed;
    ASSERT_EQ(std::count_if(spans.begin(), spans.end(), [](const Span& s) { return s.hertz == 0; }), 6) << printed;
    const std::vector<Placed> placed = placed_spans(samples, spans);
    ASSERT_EQ(placed.size(), spans.size()) << "nothing heard";

    for (const auto& [span, offset] : placed) {
        SCOPED_TRACE(span.name + " from " + std::to_string(span.from) + " to " + std::to_string(span.to));
        // The span less a margin at each end, as frames of the file.
        const double first = (span.from + margin) * 48000.0 + offset;
        const double last = (span.to - margin) * 48000.0 + offset;
        ASSERT_GE(first, 0.0);
        ASSERT_GT(last - first, 0.2 * 48000.0) << "a span too short to judge";
        ASSERT_LE(last, double(samples.size() / 2)) << "the file ends before the span";
        size_t blocks = 0, loud_blocks = 0, quiet_blocks = 0;
        double loudest = 0.0;
        for (size_t at = size_t(first); at + block <= size_t(last); at += block, ++blocks) {
            const double level = rms(samples, at, block);
            loudest = std::max(loudest, level);
            if (level > 0.02) ++loud_blocks;
            if (level < 0.005) ++quiet_blocks;
        }
        if (span.hertz == 0) {
            EXPECT_GE(double(quiet_blocks), 0.95 * double(blocks)) << "heard after the stops; loudest " << loudest;
            continue;
        }
        EXPECT_GE(double(loud_blocks), 0.95 * double(blocks)) << "not heard throughout; loudest " << loudest;
        const double other = span.hertz == 440 ? 1000.0 : 440.0;
        double wanted = 0.0, unwanted = 0.0;
        for (size_t at = size_t(first); at + 4800 <= size_t(last); at += 4800) {
            wanted += band_power(samples, at, 4800, double(span.hertz));
            unwanted += band_power(samples, at, 4800, other);
        }
        EXPECT_GT(wanted, 4.0 * unwanted) << "the other tone leads";
    }
}

} // namespace sound_composites_game_test
