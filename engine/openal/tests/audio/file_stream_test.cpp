// WAV files streamed from disk: block sizes and counts, IMA ADPCM blocks on
// the file's alignment, and the data errors that end a stream quietly.
#include "../support/ima_adpcm_writer.h"
#include "../support/stream_fixture.h"

#include "openal/audio/file_stream.h"

#include "korvelx/utility/log.h"

namespace {

using openal_test::StreamFixture;

class FileStreamTest : public StreamFixture {
protected:
    // Prepares the stream as a wave's loading does: ask, serve, ask again.
    static void prepare(openal::Stream& stream) {
        EXPECT_FALSE(stream.prepare());
        pump();
        EXPECT_TRUE(stream.prepare());
    }
    // Acquires, waits for and collects every block of the stream.
    static std::vector<ALuint> all_blocks(openal::Stream& stream) {
        std::vector<ALuint> buffers;
        for (int32_t i = 0; i < stream.block_count(); ++i) {
            stream.acquire_buffer(i);
            for (int tries = 0; !stream.is_buffer_ready(i) && tries < 10; ++tries) pump();
            EXPECT_TRUE(stream.is_buffer_ready(i));
            EXPECT_FALSE(stream.buffer_failed(i));
            buffers.push_back(stream.buffer(i));
        }
        return buffers;
    }
    static void release_all(openal::Stream& stream) {
        for (int32_t i = 0; i < stream.block_count(); ++i) stream.release_buffer(i);
    }
};

TEST_F(FileStreamTest, BlockCountsRoundToTheNearestBlock) {
    start();
    // Mono 16-bit at 22.05 kHz: 44100 bytes a second, blocks of 128 KiB.
    const struct {
        size_t samples;
        int32_t blocks;
        std::vector<size_t> block_bytes;
    } cases[] = {
        {91750, 1, {183500}},          // 1.4 blocks: one block holds it all
        {104858, 2, {131072, 78644}},  // 1.6 blocks: the second is 0.6 long
        {10, 1, {20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        write("a.wav", openal_test::pcm_wav(1, 22050, openal_test::tone(1, 22050, c.samples)));
        openal::FileStream stream("a.wav", kvl::idstring("a"), kvl::idstring("bank"));
        prepare(stream);
        EXPECT_FALSE(stream.failed());
        EXPECT_EQ(stream.block_size(), 131072);
        EXPECT_FALSE(stream.high_rate());
        ASSERT_EQ(stream.block_count(), c.blocks);
        double seconds = 0.0;
        for (int32_t i = 0; i < c.blocks; ++i) {
            EXPECT_NEAR(stream.offset(i), seconds, 1e-5);
            EXPECT_NEAR(stream.length_in_seconds(i), double(c.block_bytes[size_t(i)]) / 44100.0, 1e-5);
            seconds += double(c.block_bytes[size_t(i)]) / 44100.0;
        }
        const std::vector<ALuint> buffers = all_blocks(stream);
        for (size_t i = 0; i < buffers.size(); ++i) {
            ALint size = 0;
            alGetBufferi(buffers[i], AL_SIZE, &size);
            EXPECT_EQ(size_t(size), c.block_bytes[i]);
        }
        uint64_t held = 0;
        for (size_t bytes : c.block_bytes) held += bytes;
        EXPECT_EQ(stream.memory_usage(), held);
        release_all(stream);
        EXPECT_EQ(stream.memory_usage(), 0u);
    }
}

TEST_F(FileStreamTest, FastDataGetsBlocksOfTwoHundredFiftySixKilobytes) {
    start();
    // 44.1 kHz stereo 16-bit: 176400 bytes a second.
    write("fast.wav", openal_test::pcm_wav(2, 44100, openal_test::tone(2, 44100, 44100 * 2)));
    openal::FileStream stream("fast.wav", kvl::idstring("fast"), kvl::idstring("bank"));
    prepare(stream);
    EXPECT_TRUE(stream.high_rate());
    EXPECT_EQ(stream.block_size(), 262144);
    // 352800 bytes: 1.35 blocks.
    EXPECT_EQ(stream.block_count(), 1);
    EXPECT_EQ(stream.queue_depth(), 2);
}

TEST_F(FileStreamTest, ImaBlocksFallOnTheFilesAlignmentAndPlayTheirTone) {
    openal::Device& sound = start();
    ASSERT_TRUE(sound.enabled());
    // 260-byte blocks of 513 samples; 131072 is no multiple of 260.
    const int rate = 48000;
    const int block_bytes = 260;
    const size_t samples = 513 * 1300;
    std::vector<int16_t> pcm = openal_test::tone(1, rate, samples, 300.0);
    const std::vector<uint8_t> file = openal_test::ima_adpcm_wav(pcm, rate, block_bytes);
    write("ima.wav", std::string(file.begin(), file.end()));
    openal::FileStream stream("ima.wav", kvl::idstring("ima"), kvl::idstring("bank"));
    prepare(stream);
    EXPECT_EQ(stream.info().block_align, block_bytes);
    EXPECT_EQ(stream.info().data_size, 260 * 1300);
    ASSERT_EQ(stream.block_count(), 3);
    const std::vector<ALuint> buffers = all_blocks(stream);
    // Block bounds rounded down to whole ADPCM blocks, 131040 and 262080
    // bytes, timed at half a byte a sample.
    EXPECT_NEAR(stream.offset(1), 131040 / 24000.0, 1e-4);
    EXPECT_NEAR(stream.offset(2), 262080 / 24000.0, 1e-4);
    EXPECT_NEAR(stream.length_in_seconds(2), (338000 - 262080) / 24000.0, 1e-4);
    const std::vector<double> left = play_queue(buffers, samples);
    const std::vector<double> source(pcm.begin(), pcm.end());
    // Past the mixer's fade-in, across both block joins.
    EXPECT_GT(openal_test::correlation(left, source, 480, samples - 960), 0.8);
    release_all(stream);
}

TEST_F(FileStreamTest, DataErrorsEndTheStreamWithAnErrLine) {
    start();
    kvl::LogCapture log;
    {
        openal::FileStream missing("gone.wav", kvl::idstring("gone"), kvl::idstring("music"));
        // Not asked of the streamer at all.
        EXPECT_TRUE(missing.prepare());
        EXPECT_TRUE(missing.failed());
        EXPECT_EQ(missing.block_count(), 0);
    }
    {
        // The "data" chunk starts past the 512 bytes the header read takes.
        write("late.wav", openal_test::pcm_wav(1, 22050, openal_test::tone(1, 22050, 100), 600));
        openal::FileStream late("late.wav", kvl::idstring("late"), kvl::idstring("music"));
        prepare(late);
        EXPECT_TRUE(late.failed());
    }
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "Streaming WAV file gone.wav from bank music not found"));
    EXPECT_TRUE(log.contains("ERR", "Not enough WAV header data."));
}

TEST_F(FileStreamTest, ABlockWhoseReadFailsIsReadyAndFailed) {
    start();
    write("b.wav", openal_test::pcm_wav(1, 22050, openal_test::tone(1, 22050, 100000)));
    openal::FileStream stream("b.wav", kvl::idstring("b"), kvl::idstring("bank"));
    prepare(stream);
    ASSERT_EQ(stream.block_count(), 2);
    disk_files->lost.push_back("b.wav");
    kvl::LogCapture log;
    stream.acquire_buffer(1);
    pump();
    EXPECT_TRUE(stream.is_buffer_ready(1));
    EXPECT_TRUE(stream.buffer_failed(1));
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "[FileStream] Could not read block 1 of b.wav"));
    // A second user of the block shares it.
    stream.acquire_buffer(1);
    stream.release_buffer(1);
    EXPECT_TRUE(stream.buffer_failed(1));
    stream.release_buffer(1);
}

} // namespace
