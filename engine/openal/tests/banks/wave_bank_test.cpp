// Wave banks read from the database: names, groups, duplicates, streamed and
// resident waves, and the wave cache that keeps their bytes under budget.
#include "../support/ima_adpcm_writer.h"
#include "../support/ogg_writer.h"
#include "../support/stream_fixture.h"

#include "openal/audio/file_stream.h"
#include "openal/audio/ogg_stream.h"
#include "openal/banks/wave.h"
#include "openal/banks/wave_bank_list.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

namespace {

using openal_test::StreamFixture;

class WaveBankTest : public StreamFixture {
protected:
    // A mono 16-bit wave of bytes bytes of data.
    void add_pcm(const std::string& name, size_t bytes) {
        add_wave(name, "wav", openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, bytes / 2)));
    }
    static int64_t al_size(const openal::Wave* wave) {
        ALint size = 0;
        if (wave && wave->has_buffer()) alGetBufferi(wave->buffer(), AL_SIZE, &size);
        return size;
    }
    openal::Wave* wave(const char* name) { return device->wave_banks().find_wave(kvl::idstring(name)); }
    // Loads as a playing instance would: ask, let the streamer serve, ask again.
    void load(const char* name) {
        openal::Wave* w = wave(name);
        ASSERT_NE(w, nullptr) << name;
        if (!w->ensure_loaded()) pump();
        EXPECT_TRUE(w->ensure_loaded()) << name;
    }
};

TEST_F(WaveBankTest, AWaveWithOnlyAFileIsNamedAfterIt) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"boom.wav", "boom"},       {"sfx/boom.wav", "boom"},   {"sfx\\deep\\boom.ogg", "boom"},
        {"plain", "plain"},         {"music/a.b/c", "a"},       {"x.y\\z", "x"},
        {"sfx/two.dots.wav", "two.dots"},
    };
    for (const auto& c : cases) EXPECT_EQ(openal::wave_name_from_file(c.file).to_string(), c.name) << c.file;
}

TEST_F(WaveBankTest, ABankReadsItsWavesGroupsAndStreamsAndReportsWhatItCannotUse) {
    add_pcm("boom", 4000);
    add_pcm("tick", 2000);
    add_pcm("speech", 300000);
    add_wave("song", "ogg", openal_test::encode_ogg_tone(2, 48000, 48000));
    add_bank("main", R"(<wavebank>
        <wave file="sfx\old\boom.wav" resident_win32="true"/>
        <group name="ui">
            <wave file="sfx/tick.wav" resident_win32="true"/>
            <group><wave name="speech" stream="true"/></group>
        </group>
        <wave name="boom" file="sfx/new/boom.wav"/>
        <wave name="song" stream="true"/>
        <wave name="ghost" stream="true"/>
        <sound name="stray"/>
    </wavebank>)");
    add_bank("extra", R"(<wavebank><wave name="tick"/></wavebank>)");
    kvl::LogCapture log;
    openal::Device& sound = start();
    ASSERT_TRUE(sound.enabled());
    kvl::log_err.flush();
    kvl::log_wrn.flush();

    openal::WaveBankList& banks = sound.wave_banks();
    ASSERT_EQ(banks.size(), 2u);
    openal::WaveBank* main = banks.find(kvl::idstring("main"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->waves().size(), 5u);
    // Both banks have "tick": the first in list order answers.
    EXPECT_EQ(wave("tick")->bank(), banks.banks().front().get());

    EXPECT_TRUE(log.contains("ERR", "[OpenAL] Duplicate wave 'boom' in bank 'main'."));
    EXPECT_TRUE(log.contains("ERR", "[OpenAL] Cannot find wave named ghost in database"));
    EXPECT_TRUE(log.contains("WRN", "[OpenAL] Unknown wavebank node sound"));

    // The second "boom" took the place of the first, whose resident buffer went.
    openal::Wave* boom = main->find(kvl::idstring("boom"));
    EXPECT_FALSE(boom->resident());
    EXPECT_FALSE(boom->loaded());
    openal::Wave* tick = main->find(kvl::idstring("tick"));
    ASSERT_TRUE(tick->resident());
    ASSERT_TRUE(tick->loaded());
    EXPECT_EQ(al_size(tick), 2000);
    EXPECT_EQ(sound.wave_cache().total(), 2000);
    EXPECT_FALSE(tick->is_stereo());

    EXPECT_NE(dynamic_cast<openal::OggStream*>(main->find(kvl::idstring("song"))->stream()), nullptr);
    EXPECT_NE(dynamic_cast<openal::FileStream*>(main->find(kvl::idstring("speech"))->stream()), nullptr);
    EXPECT_EQ(main->find(kvl::idstring("ghost"))->stream(), nullptr);

    // A streamed wave is ready once its stream is, with the stream's description.
    openal::Wave* song = main->find(kvl::idstring("song"));
    EXPECT_TRUE(song->ensure_loaded());
    EXPECT_TRUE(song->is_stereo());
    openal::Wave* speech = main->find(kvl::idstring("speech"));
    EXPECT_FALSE(speech->ensure_loaded());
    pump();
    EXPECT_TRUE(speech->ensure_loaded());
    EXPECT_EQ(speech->description().data_size, 300000);
    EXPECT_FALSE(speech->has_buffer());

    // A wave without a database entry cannot be asked for.
    EXPECT_THROW(main->find(kvl::idstring("ghost"))->request_load(), kvl::ErrorWithCStack);

    load("boom");
    EXPECT_EQ(al_size(boom), 4000);
    // What the device reports is what OpenAL holds.
    EXPECT_EQ(sound.memory_usage(), uint64_t(al_size(boom) + al_size(tick)));
    boom->unload();
    EXPECT_EQ(sound.memory_usage(), uint64_t(al_size(tick)));
    EXPECT_EQ(sound.wave_cache().total(), 2000);
}

TEST_F(WaveBankTest, OverBudgetEachUpdateDropsTheOldestWaveThatIsNotResident) {
    for (const char* name : {"w0", "w1", "w2", "w3", "held"}) add_pcm(name, 400000);
    add_bank("all", R"(<wavebank>
        <wave name="held" resident_win32="true"/>
        <wave name="w0"/><wave name="w1"/><wave name="w2"/><wave name="w3"/>
    </wavebank>)");
    openal::Device& sound = start();
    ASSERT_TRUE(sound.enabled());
    sound.wave_cache().set_budget(1 << 20);
    for (const char* name : {"w0", "w1", "w2", "w3"}) load(name);
    EXPECT_EQ(sound.wave_cache().total(), 2000000);
    // Using w0 again makes w1 the oldest.
    load("w0");

    const auto loaded = [this] {
        std::string names;
        for (const char* name : {"held", "w0", "w1", "w2", "w3"})
            if (wave(name)->has_buffer()) names += std::string(names.empty() ? "" : " ") + name;
        return names;
    };
    const char* const after_each_update[] = {"held w0 w2 w3", "held w0 w3", "held w0", "held w0"};
    for (const char* expected : after_each_update) {
        sound.update(1.0f / 60.0f);
        EXPECT_EQ(loaded(), expected);
    }
    EXPECT_EQ(sound.wave_cache().total(), 800000);
    EXPECT_EQ(sound.memory_usage(), 800000u);

    // Under a budget smaller than the resident wave, nothing else goes.
    sound.wave_cache().set_budget(1000);
    for (int i = 0; i < 3; ++i) sound.update(1.0f / 60.0f);
    EXPECT_EQ(loaded(), "held");
    EXPECT_EQ(sound.wave_cache().total(), 400000);
    // An unloaded wave comes back when asked for again, as the newest.
    load("w2");
    EXPECT_EQ(loaded(), "held w2");
}

// IMA ADPCM files whose header gives a block alignment their channels cannot
// fill, each refused by name whether loaded at start, on request or
// streamed; no wave plays noise. The last one passes the header but not
// OpenAL, whose stereo blocks hold 8n + 1 samples.
TEST_F(WaveBankTest, ADamagedWaveIsRefusedByNameHoweverItLoads) {
    const struct {
        const char* name;
        uint16_t channels;
        uint16_t block_align;
        const char* reason;         // resident and streamed alike, when set
        bool header_refuses;
    } cases[] = {
        {"align37", 1, 37, "IMA ADPCM block alignment 37 does not hold whole blocks of 1-channel sound", true},
        {"align2", 1, 2, "IMA ADPCM block alignment 2 does not hold whole blocks of 1-channel sound", true},
        {"stereo36", 2, 36, "IMA ADPCM block alignment 36 does not hold whole blocks of 2-channel sound", true},
        {"three108", 3, 108, nullptr, false},
    };
    std::vector<uint8_t> good = openal_test::ima_adpcm_wav(openal_test::tone(1, 48000, 65 * 200), 48000, 36);
    std::string xml = "<wavebank>";
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[22] = uint8_t(c.channels);
        bytes[32] = uint8_t(c.block_align);
        bytes[33] = uint8_t(c.block_align >> 8);
        for (const char* mode : {"r_", "l_", "s_"})
            add_wave(std::string(mode) + c.name, "wav", std::string(bytes.begin(), bytes.end()));
        xml += std::string("<wave name=\"r_") + c.name + "\" resident_win32=\"true\"/><wave name=\"l_" + c.name +
               "\"/><wave name=\"s_" + c.name + "\" stream=\"true\"/>";
    }
    add_bank("damaged", xml + "</wavebank>");
    kvl::LogCapture log;
    ASSERT_TRUE(start().enabled());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string resident_file = std::string("r_") + c.name + ".wav";
        const std::string loaded_file = std::string("l_") + c.name + ".wav";
        const std::string streamed_file = std::string("s_") + c.name + ".wav";
        load(("l_" + std::string(c.name)).c_str());
        for (const char* mode : {"r_", "l_"}) {
            const openal::Wave* w = wave((mode + std::string(c.name)).c_str());
            EXPECT_TRUE(w->loaded()) << mode;
            EXPECT_FALSE(w->has_buffer()) << mode;
        }
        openal::Wave* streamed = wave(("s_" + std::string(c.name)).c_str());
        ASSERT_NE(streamed->stream(), nullptr);
        openal::Stream& stream = *streamed->stream();
        if (!streamed->ensure_loaded()) pump();
        EXPECT_TRUE(streamed->ensure_loaded());
        EXPECT_EQ(stream.failed(), c.header_refuses);
        if (!c.header_refuses) {
            stream.acquire();
            stream.acquire_buffer(0);
            pump();
            EXPECT_TRUE(stream.is_buffer_ready(0));
            EXPECT_TRUE(stream.buffer_failed(0));
            stream.release_buffer(0);
            stream.release();
        }
        kvl::log_err.flush();
        const auto line_with = [&log](const std::string& file, const std::string& reason) {
            for (const auto& line : log.lines())
                if (line.channel == "ERR" && line.text.find(file) != std::string::npos &&
                    line.text.find(reason) != std::string::npos)
                    return true;
            return false;
        };
        const std::string resident_reason = c.reason ? c.reason : "OpenAL refused its data, error code";
        const std::string streamed_reason = c.reason ? c.reason : "Error buffering OpenAL data";
        EXPECT_TRUE(line_with(resident_file, "[OpenAL] Could not load wave r_" + std::string(c.name)));
        EXPECT_TRUE(line_with(resident_file, resident_reason));
        EXPECT_TRUE(line_with(loaded_file, resident_reason));
        EXPECT_TRUE(line_with(streamed_file, streamed_reason));
    }
}

} // namespace
