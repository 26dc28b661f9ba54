// Ogg Vorbis streams: blocks decoded over frames from the read-ahead, in
// order, by one player at a time, and resumed where a release left them.
#include "../support/ogg_writer.h"
#include "../support/stream_fixture.h"

#include "openal/audio/ogg_stream.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

namespace {

using openal_test::StreamFixture;

class OggStreamTest : public StreamFixture {
protected:
    // Frames until the block is ready; the frame count it took.
    static int wait_ready(openal::Stream& stream, int32_t index) {
        int frames = 0;
        while (!stream.is_buffer_ready(index) && frames < 2000) {
            frame();
            ++frames;
        }
        return frames;
    }
    std::string add_tone(const std::string& name, int channels, int rate, int64_t samples) {
        const std::string file = openal_test::encode_ogg_tone(channels, rate, samples, 330.0);
        add_wave(name, "ogg", file);
        return file;
    }
};

TEST_F(OggStreamTest, AThreeSecondStreamPlaysGapFreeAsVorbisfileDecodesIt) {
    const std::string file = add_tone("song", 2, 48000, 3 * 48000);
    openal::Device& sound = start();
    ASSERT_TRUE(sound.enabled());
    openal::OggStream stream("db/sounds/song.ogg", kvl::idstring("song"), kvl::idstring("music"));
    const std::vector<int16_t> reference = openal_test::vorbis_decode(file);
    ASSERT_EQ(reference.size(), size_t(3 * 48000 * 2));
    EXPECT_EQ(stream.info().format, 0x1103);
    EXPECT_EQ(stream.info().frequency, 48000);
    EXPECT_EQ(stream.info().data_size, 3 * 48000 * 4);
    // At the mixer's rate, so that samples line up. 576000 bytes: 17.58
    // blocks of 32 KiB.
    ASSERT_EQ(stream.block_count(), 18);
    EXPECT_EQ(stream.queue_depth(), 3);

    stream.acquire();
    std::vector<ALuint> buffers;
    int64_t bytes = 0;
    for (int32_t i = 0; i < stream.block_count(); ++i) {
        stream.acquire_buffer(i);
        const int frames = wait_ready(stream, i);
        // The budget spreads a block over frames: no frame decodes one whole.
        EXPECT_GE(frames, 1) << i;
        ASSERT_FALSE(stream.buffer_failed(i)) << i;
        buffers.push_back(stream.buffer(i));
        ALint size = 0;
        alGetBufferi(buffers.back(), AL_SIZE, &size);
        bytes += size;
    }
    // The last block holds the rest: 576000 - 17 × 32768.
    ALint last = 0;
    alGetBufferi(buffers.back(), AL_SIZE, &last);
    EXPECT_EQ(last, 18944);
    EXPECT_EQ(bytes, 576000);
    EXPECT_EQ(stream.memory_usage(), uint64_t(576000 + 262144));

    const size_t frames = 3 * 48000;
    const std::vector<double> left = play_queue(buffers, frames);
    std::vector<double> expected(frames);
    for (size_t i = 0; i < frames; ++i) expected[i] = reference[2 * i];
    EXPECT_GT(openal_test::correlation(left, expected, 480, frames - 960), 0.95);
    for (int32_t i = 0; i < stream.block_count(); ++i) stream.release_buffer(i);
    stream.release();
}

// A block is held, for a queue to name again, only from its upload to its
// release: a block index released and acquired again holds nothing.
TEST_F(OggStreamTest, ABlockIsHeldFromItsUploadToItsRelease) {
    add_tone("beep", 1, 48000, 48000);
    start();
    openal::OggStream stream("db/sounds/beep.ogg", kvl::idstring("beep"), kvl::idstring("sfx"));
    stream.acquire();
    EXPECT_FALSE(stream.holds_buffer(0));
    stream.acquire_buffer(0);
    EXPECT_FALSE(stream.holds_buffer(0));
    ASSERT_LT(wait_ready(stream, 0), 2000);
    EXPECT_TRUE(stream.holds_buffer(0));
    stream.release_buffer(0);
    EXPECT_FALSE(stream.holds_buffer(0));
    stream.acquire_buffer(0);
    EXPECT_FALSE(stream.holds_buffer(0));
    stream.release_buffer(0);
    stream.release();
}

TEST_F(OggStreamTest, ReleasedMidwayItResumesWhereItStopped) {
    const std::string file = add_tone("loop", 1, 48000, 100000);
    start();
    openal::OggStream stream("db/sounds/loop.ogg", kvl::idstring("loop"), kvl::idstring("music"));
    const std::vector<int16_t> reference = openal_test::vorbis_decode(file);
    // 200000 bytes: six blocks, the last 200000 - 5 × 32768 = 36160 long.
    ASSERT_EQ(stream.block_count(), 6);
    std::vector<ALuint> buffers;
    const auto take = [&](int32_t i) {
        stream.acquire_buffer(i);
        wait_ready(stream, i);
        ASSERT_FALSE(stream.buffer_failed(i));
        buffers.push_back(stream.buffer(i));
    };
    stream.acquire();
    take(0);
    take(1);
    stream.release();
    EXPECT_FALSE(stream.acquired());
    stream.acquire();
    for (int32_t i = 2; i < 6; ++i) take(i);
    EXPECT_FALSE(stream.restarted());
    EXPECT_EQ(stream.next_read(), 6);
    ALint last = 0;
    alGetBufferi(buffers.back(), AL_SIZE, &last);
    EXPECT_EQ(last, 36160);
    // The blocks after the break follow on: the whole plays as decoded at once.
    const std::vector<double> left = play_queue(buffers, 100000);
    const std::vector<double> expected(reference.begin(), reference.end());
    ASSERT_EQ(expected.size(), 100000u);
    EXPECT_GT(openal_test::correlation(left, expected, 480, 100000 - 960), 0.95);
    for (int32_t i = 0; i < 6; ++i) stream.release_buffer(i);
    buffers.clear();
    // Playing again from the start rewinds the decoder.
    take(0);
    EXPECT_TRUE(stream.restarted());
    EXPECT_EQ(stream.next_read(), 1);
    stream.release_buffer(0);
    stream.release();
}

TEST_F(OggStreamTest, ASecondPlayerIsRefusedAloneAndAnOutOfOrderBlockFailsTheStream) {
    add_tone("once", 1, 22050, 100000);
    start();
    kvl::LogCapture log;
    {
        openal::OggStream stream("db/sounds/once.ogg", kvl::idstring("once"), kvl::idstring("music"));
        ASSERT_TRUE(stream.acquire());
        stream.acquire_buffer(0);
        wait_ready(stream, 0);
        // The second player is turned away; the first keeps its stream.
        EXPECT_FALSE(stream.acquire());
        EXPECT_FALSE(stream.failed());
        EXPECT_TRUE(stream.acquired());
        stream.acquire_buffer(1);
        wait_ready(stream, 1);
        EXPECT_FALSE(stream.buffer_failed(0));
        EXPECT_FALSE(stream.buffer_failed(1));
        EXPECT_EQ(stream.next_read(), 2);
        stream.release_buffer(0);
        stream.release_buffer(1);
        stream.release();
        // Free again, it plays again from the start.
        ASSERT_TRUE(stream.acquire());
        stream.acquire_buffer(0);
        wait_ready(stream, 0);
        EXPECT_FALSE(stream.buffer_failed(0));
        stream.release_buffer(0);
        stream.release();
    }
    {
        openal::OggStream stream("db/sounds/once.ogg", kvl::idstring("once"), kvl::idstring("music"));
        stream.acquire();
        stream.acquire_buffer(0);
        wait_ready(stream, 0);
        EXPECT_FALSE(stream.buffer_failed(0));
        stream.acquire_buffer(2);
        EXPECT_EQ(wait_ready(stream, 2), 0);
        EXPECT_TRUE(stream.buffer_failed(2));
        EXPECT_TRUE(stream.failed());
        stream.release_buffer(0);
        stream.release_buffer(2);
        stream.release();
    }
    kvl::log_err.flush();
    EXPECT_TRUE(log.contains("ERR", "OggStream db/sounds/once.ogg can only be played once at the same time."));
    EXPECT_TRUE(log.contains(
        "ERR", "out of order read -- you can not play the same OGG stream db/sounds/once.ogg more than once"));
}

TEST_F(OggStreamTest, AWaveTheTableLacksIsRefused) {
    start();
    try {
        openal::OggStream stream("db/sounds/none.ogg", kvl::idstring("none"), kvl::idstring("music"));
        ADD_FAILURE() << "made a stream the table does not list";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("Key not found"), std::string::npos) << error.what();
    }
}

} // namespace
