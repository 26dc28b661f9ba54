// Queue instances on the loopback device: waves and a streamed Ogg joined
// without gaps, looping, skipping by offset, the last queued cue, starving
// streams and failed ones.
#include "instance_fixture.h"

#include "../support/ogg_writer.h"

#include "openal/instances/instance_factory.h"
#include "openal/instances/queue_instance.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/log.h"

#include <memory>
#include <string>

namespace queue_instance_test {

using openal_test::InstanceFixture;

constexpr int rate = openal_test::render_rate;
// Each piece is a quarter second of one continuous tone.
constexpr size_t piece = rate / 4;

const char* const queue_bank = R"(<soundbank default_wavebank="pieces">
    <sound name="p0" wave="p0"/><sound name="p1" wave="p1"/><sound name="p2" wave="p2"/>
    <sound name="three" attenuation="none" reverb="-60"><queue><sound name="p0"/><sound name="p1"/><sound name="p2"/></queue></sound>
    <sound name="circuit" attenuation="none" reverb="-60" loop="true"><queue><sound name="p0"/><sound name="p1"/></queue></sound>
    <sound name="song" wave="song" attenuation="none" reverb="-60"/>
    <sound name="drone" wave="drone" attenuation="none" reverb="-60"/>
    <sound name="chime" wave="chime" attenuation="none" reverb="-60" loop="true"/>
</soundbank>)";

class QueueInstanceTest : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        whole = openal_test::tone(1, rate, 4 * piece, 300.0);
        for (int i = 0; i < 3; ++i) {
            const std::vector<int16_t> part(whole.begin() + long(i * piece), whole.begin() + long((i + 1) * piece));
            add_wave("p" + std::to_string(i), "wav", openal_test::pcm_wav(1, rate, part));
        }
        song = openal_test::encode_ogg_tone(1, rate, 10 * rate, 300.0);
        add_wave("song", "ogg", song);
        // 0.8 s of mono: 76,800 bytes, two blocks of the Ogg stream, fewer
        // than the three a queue keeps ahead.
        chime = openal_test::encode_ogg_tone(1, rate, rate * 8 / 10, 300.0);
        add_wave("chime", "ogg", chime);
        // Twenty seconds in blocks of 128 KiB read one by one.
        add_wave("drone", "wav", openal_test::pcm_wav(1, rate, openal_test::tone(1, rate, 20 * rate, 300.0)));
        add_bank("pieces", R"(<wavebank><wave name="p0"/><wave name="p1"/><wave name="p2"/>
            <wave name="song" stream="true"/><wave name="drone" stream="true"/>
            <wave name="chime" stream="true"/></wavebank>)");
        add_soundbank("queues", queue_bank);
    }

    // The left channel of the mix.
    static std::vector<double> left(const std::vector<float>& mix) {
        std::vector<double> out(mix.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) out[i] = mix[2 * i];
        return out;
    }
    static size_t first_sound(const std::vector<double>& signal) {
        size_t i = 0;
        while (i < signal.size() && std::fabs(signal[i]) < 1e-4) ++i;
        return i;
    }
    // The longest run of silent samples in [first, last).
    static size_t longest_silence(const std::vector<double>& signal, size_t first, size_t last) {
        size_t longest = 0, run = 0;
        for (size_t i = first; i < last && i < signal.size(); ++i) {
            run = std::fabs(signal[i]) < 1e-6 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }
    // The lag of the reference within the first samples of the signal that
    // correlates best, then the worst correlation over windows of count.
    static double worst_window(const std::vector<double>& signal, const std::vector<double>& reference, size_t from,
                               size_t count, size_t windows) {
        double worst = 1.0;
        for (size_t w = 0; w < windows; ++w) {
            const size_t at = from + w * count;
            if (at + count > signal.size() || w * count + count > reference.size()) return -1.0;
            std::vector<double> a(signal.begin() + long(at), signal.begin() + long(at + count));
            std::vector<double> b(reference.begin() + long(w * count), reference.begin() + long(w * count + count));
            worst = std::min(worst, openal_test::correlation(a, b, 0, count));
        }
        return worst;
    }
    std::vector<double> reference(const std::vector<int16_t>& samples) const {
        return std::vector<double>(samples.begin(), samples.end());
    }

    // Gives the instance the function the chunk returns as its cue-change callback.
    static void set_cue_change_callback(lua_State* L, openal::Instance& instance, const char* chunk) {
        kvl::script::StackGuard guard(L);
        const kvl::script::Stack results = kvl::script::State(L).run_string(chunk);
        instance.set_cue_change_callback(L, results.first());
    }

    std::vector<int16_t> whole;
    std::string song;
    std::string chime;
};

TEST_F(QueueInstanceTest, WavesPlayOneAfterTheOtherWithoutAGap) {
    start_instances();
    ASSERT_NE(play(placed("three", {0, 100, 0})), nullptr);
    const std::vector<double> heard = left(run(60));
    const size_t start = first_sound(heard);
    ASSERT_LT(start, heard.size() / 2);
    EXPECT_LT(longest_silence(heard, start, start + 3 * piece - 100), 8u);
    // Windows across both joins follow the continuous tone.
    EXPECT_GT(worst_window(heard, reference(whole), start, piece / 4, 11), 0.95);
}

TEST_F(QueueInstanceTest, AStreamedOggPlaysItsBlocksWithoutAGap) {
    start_instances();
    ASSERT_NE(play(placed("song", {0, 100, 0})), nullptr);
    const std::vector<double> heard = left(run(150));
    const std::vector<int16_t> decoded = openal_test::vorbis_decode(song);
    ASSERT_GE(decoded.size(), size_t(2 * rate));
    const size_t start = first_sound(heard);
    ASSERT_LT(start, size_t(rate / 2));
    EXPECT_LT(longest_silence(heard, start, start + 2 * rate), 8u);
    // The first sample heard may be past a few silent samples of the file.
    const size_t skipped = first_sound(reference(decoded));
    const std::vector<double> expected(decoded.begin() + long(skipped), decoded.end());
    EXPECT_GT(worst_window(heard, expected, start, rate / 10, 19), 0.95);
}

TEST_F(QueueInstanceTest, ALoopingQueueComesRoundWithoutAGap) {
    start_instances();
    ASSERT_NE(play(placed("circuit", {0, 100, 0})), nullptr);
    const std::vector<double> heard = left(run(70));
    const size_t start = first_sound(heard);
    ASSERT_LT(start, size_t(rate / 2));
    EXPECT_LT(longest_silence(heard, start, start + 4 * piece), 8u);
    // p0 p1 p0 p1: the second round starts where the first did.
    std::vector<double> rounds = reference(std::vector<int16_t>(whole.begin(), whole.begin() + long(2 * piece)));
    rounds.insert(rounds.end(), rounds.begin(), rounds.end());
    EXPECT_GT(worst_window(heard, rounds, start, piece / 4, 15), 0.95);
}

// The queue names each of the stream's two blocks more than once: every
// round finds its blocks whole, and so does a restart after the device drew
// faster than the frames came.
TEST_F(QueueInstanceTest, ALoopingStreamShorterThanTheQueueComesRoundWhole) {
    start_instances();
    kvl::LogCapture log;
    kvl::WeakPointer<kvl::SoundInstance> instance(play(placed("chime", {0, 100, 0})));
    ASSERT_NE(instance.get(), nullptr);
    const std::vector<double> heard = left(run(200));
    const std::vector<int16_t> decoded = openal_test::vorbis_decode(chime);
    const size_t start = first_sound(heard);
    ASSERT_LT(start, size_t(rate / 2));
    ASSERT_GT(heard.size(), start + 2 * decoded.size());
    // Two rounds and the start of a third, as the file decodes.
    std::vector<double> rounds;
    for (int round = 0; round < 3; ++round) rounds.insert(rounds.end(), decoded.begin(), decoded.end());
    const size_t skipped = first_sound(reference(decoded));
    const std::vector<double> expected(rounds.begin() + long(skipped), rounds.end());
    EXPECT_GT(worst_window(heard, expected, start, rate / 10, 20), 0.95);

    for (int frame = 0; frame < 120; ++frame) {
        pump();
        step();
        render(8 * frame_samples);
    }
    run(5);
    kvl::log_err.flush();
    kvl::log_wrn.flush();
    ASSERT_NE(instance.get(), nullptr);
    EXPECT_FALSE(log.contains("ERR", "[OpenAL]"));
    EXPECT_EQ(dynamic_cast<openal::PlayingInstance*>(instance.get())->source().state(), AL_PLAYING);
    stop_sound();
}

TEST_F(QueueInstanceTest, AnOffsetPastTheFirstSoundsStartsInsideTheNext) {
    start_instances();
    openal::PlayOptions options;
    options.offset = 0.6f;
    openal::Instance* instance = play(placed("three", {0, 100, 0}), options);
    ASSERT_NE(instance, nullptr);
    run(6);
    // 0.6 s is 0.1 s into the third quarter-second piece, and the offset
    // runs on while the pieces load.
    const auto [cue, seconds] = offset_of(*instance);
    EXPECT_EQ(cue, "p2");
    EXPECT_GT(seconds, 0.1);
}

TEST_F(QueueInstanceTest, TheLastQueuedCueEmptiesAfterTheLastEntry) {
    start_instances();
    openal::SoundObject& object = placed("three", {0, 100, 0});
    // Updated by the test, not the world, so that it can be asked at its end.
    std::unique_ptr<openal::Instance> queue(openal::create_instance(
        world.get(), &object, object.definition(), object.definition(), world->voices().front(), {}));
    ASSERT_NE(queue, nullptr);
    bool finished = false;
    bool saw_last = false;
    for (int frame = 0; frame < 120 && !finished; ++frame) {
        pump();
        step();
        finished = queue->update();
        render(frame_samples);
        if (queue->last_queued_cue() == kvl::idstring("p2")) saw_last = true;
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(saw_last);
    EXPECT_TRUE(queue->last_queued_cue().empty());
    EXPECT_EQ(queue->last_queued_wave(), kvl::idstring("p2"));
}

TEST_F(QueueInstanceTest, TheCueChangeCallbackHearsEachNextEntry) {
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    start_instances();
    openal::Instance* instance = play(placed("three", {0, 100, 0}));
    ASSERT_NE(instance, nullptr);
    kvl::WeakPointer<kvl::SoundInstance> alive(instance);
    set_cue_change_callback(L, *instance, R"(
        heard = ""
        return function(cue, sound, instance) heard = heard .. cue .. ";" end)");
    for (int frame = 0; frame < 120 && alive.get(); ++frame) run(1);
    EXPECT_EQ(alive.get(), nullptr);
    lua_getglobal(L, "heard");
    EXPECT_STREQ(lua_tostring(L, -1), "p1;p2;");
    lua_pop(L, 1);
}

// The callback stops its own sound while the queue is moving on to the next
// entry: the instance is taken out at once and deleted only after its
// frame's work, which once went on inside the deleted instance.
TEST_F(QueueInstanceTest, ACueChangeCallbackThatStopsItsOwnSoundEndsTheQueueThere) {
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    start_instances();
    openal::Instance* instance = play(placed("three", {0, 100, 0}));
    ASSERT_NE(instance, nullptr);
    kvl::WeakPointer<kvl::SoundInstance> alive(instance);
    set_cue_change_callback(L, *instance, R"(
        heard = ""
        return function(cue, sound, instance)
            heard = heard .. cue .. ";"
            sound:stop()
            heard = heard .. tostring(instance:alive()) .. ";"
        end)");
    kvl::LogCapture log;
    for (int frame = 0; frame < 120 && alive.get(); ++frame) run(1);
    EXPECT_EQ(alive.get(), nullptr);
    lua_getglobal(L, "heard");
    EXPECT_STREQ(lua_tostring(L, -1), "p1;true;");
    lua_pop(L, 1);
    EXPECT_FALSE(log.contains("ERR", "[OpenAL]"));
}

// The song is ten seconds of one steady tone. A second play while the first
// plays is turned away alone: the first goes on at its level to its end, and
// a play after it has ended is heard.
TEST_F(QueueInstanceTest, AnOggPlayedWhileItPlaysIsRefusedAloneAndPlaysAgainOnceFree) {
    start_instances();
    kvl::LogCapture log;
    kvl::WeakPointer<kvl::SoundInstance> first(play(placed("song", {0, 100, 0})));
    ASSERT_NE(first.get(), nullptr);
    std::vector<float> mix = run(120);
    kvl::WeakPointer<kvl::SoundInstance> second(play(placed("song", {0, 100, 0})));
    const auto more = [&mix, this](int frames) {
        const std::vector<float> part = run(frames);
        mix.insert(mix.end(), part.begin(), part.end());
    };
    for (int frame = 0; frame < 12 * 60 && first.get(); ++frame) more(1);
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(second.get(), nullptr);
    const size_t first_over = mix.size() / 2;
    kvl::WeakPointer<kvl::SoundInstance> third(play(placed("song", {0, 100, 0})));
    ASSERT_NE(third.get(), nullptr);
    more(150);

    const std::vector<double> heard = left(mix);
    const size_t half = rate / 2;
    const auto rms = [&heard](size_t from, size_t count) {
        double sum = 0.0;
        for (size_t i = from; i < from + count; ++i) sum += heard[i] * heard[i];
        return std::sqrt(sum / double(count));
    };
    const size_t start = first_sound(heard);
    ASSERT_LT(start, half);
    // A sine of amplitude 0.5 has an RMS of 0.35 before panning.
    const double level = rms(start, half);
    EXPECT_GT(level, 0.2);
    // Nineteen whole half seconds of the first play, the refused one among them.
    for (size_t w = 0; w < 19; ++w) {
        SCOPED_TRACE("first play, half second " + std::to_string(w));
        const double r = rms(start + w * half, half);
        EXPECT_GT(r, 0.8 * level);
        EXPECT_LT(r, 1.25 * level);
    }
    const std::vector<double> after(heard.begin() + long(first_over), heard.end());
    const size_t again = first_over + first_sound(after);
    ASSERT_LT(again + 3 * half, heard.size());
    for (size_t w = 0; w < 3; ++w) {
        SCOPED_TRACE("last play, half second " + std::to_string(w));
        const double r = rms(again + w * half, half);
        EXPECT_GT(r, 0.8 * level);
        EXPECT_LT(r, 1.25 * level);
    }
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "OggStream db\\sounds\\song.ogg can only be played once at the same time."));
}

TEST_F(QueueInstanceTest, AStarvingStreamRestartsUnlessPaused) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        start_instances();
        openal::Instance* instance = play(placed("drone", {0, 100, 0}));
        ASSERT_NE(instance, nullptr);
        kvl::WeakPointer<kvl::SoundInstance> alive(instance);
        run(10);
        // Without the streamer's reads the source plays out what it has.
        for (int frame = 0; frame < 600; ++frame) {
            step();
            render(frame_samples);
        }
        ASSERT_NE(alive.get(), nullptr);
        if (paused) instance->pause();
        kvl::LogCapture log;
        run(5);
        kvl::log_wrn.flush();
        const bool restarted = log.contains("WRN", "[OpenAL] Stream drone is starving -- restarting.");
        const openal::Source& source = dynamic_cast<openal::PlayingInstance*>(instance)->source();
        EXPECT_EQ(restarted, !paused);
        EXPECT_EQ(source.state() == AL_PLAYING, !paused);
        if (paused) {
            instance->unpause();
            run(2);
            EXPECT_EQ(source.state(), AL_PLAYING);
        }
        stop_sound();
    }
}

TEST_F(QueueInstanceTest, AFailedStreamEndsWithItsErrorLine) {
    start_instances();
    disk_files->lost.push_back("drone.wav");
    kvl::LogCapture log;
    kvl::WeakPointer<kvl::SoundInstance> instance(play(placed("drone", {0, 100, 0})));
    ASSERT_NE(instance.get(), nullptr);
    run(20);
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[OpenAL] Error in queue "));
    EXPECT_EQ(instance.get(), nullptr);
}

// The table was made from a whole file; the file on disk was damaged since.
// A file that cannot be opened fails its stream with its error line and the
// queue ends with its own; a file cut short plays what it holds and ends.
// Neither ends the game or hangs it.
TEST_F(QueueInstanceTest, ADamagedOggEndsItsQueueInsteadOfTheGame) {
    const struct {
        const char* damage;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"garbage", std::string(song.size(), '\x5A'), false},
        {"cut in its headers", song.substr(0, 100), false},
        {"cut in half", song.substr(0, song.size() / 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        write("db/sounds/song.ogg", song);
        start_instances();
        write("db/sounds/song.ogg", c.bytes);
        kvl::LogCapture log;
        kvl::WeakPointer<kvl::SoundInstance> instance(play(placed("song", {0, 100, 0})));
        ASSERT_NE(instance.get(), nullptr);
        const std::vector<float> mix = run(30);
        // The whole file is ten seconds.
        for (int frame = 0; frame < 600 && instance.get(); ++frame) run(1);
        EXPECT_EQ(instance.get(), nullptr);
        kvl::log_err.flush();
        const bool open_failed = log.contains("ERR", "Error reading OGG file db\\sounds\\song.ogg");
        EXPECT_EQ(open_failed, !c.opens);
        EXPECT_EQ(log.contains("ERR", "[OpenAL] Error in queue db\\sounds\\song.ogg"), !c.opens);
        if (c.opens) EXPECT_GT(openal_test::channel_rms(mix, 0, 10 * frame_samples), 0.05);
        else EXPECT_EQ(openal_test::channel_rms(mix, 0), 0.0);
        stop_sound();
    }
}

} // namespace queue_instance_test
