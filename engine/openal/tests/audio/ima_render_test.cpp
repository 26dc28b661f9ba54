// IMA ADPCM waves rendered by the loopback device: blocks of the file's own
// size decode to the tone they were made from.
#include "../support/correlation.h"
#include "../support/ima_adpcm_writer.h"
#include "../support/sound_fixture.h"

#include "openal/audio/audio_header.h"
#include "openal/audio/wav_file_error.h"
#include "openal/audio/wave_upload.h"
#include "openal/source/source.h"

#include <AL/alext.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using openal_test::correlation;
using openal_test::SoundFixture;

constexpr int ima_rate = 48000;

class ImaRenderTest : public SoundFixture {};

TEST_F(ImaRenderTest, BlocksOfTheFilesOwnSizeDecodeToTheirTone) {
    openal::Device& sound = start_device();
    ASSERT_TRUE(sound.enabled());
    std::vector<int16_t> pcm(ima_rate / 2);
    for (size_t n = 0; n < pcm.size(); ++n)
        pcm[n] = static_cast<int16_t>(
            std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * double(n) / ima_rate)));
    const auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(sound.al_device(), "alcRenderSamplesSOFT"));
    ASSERT_NE(render, nullptr);

    for (int block_bytes : {256, 36, 1024}) {
        SCOPED_TRACE(block_bytes);
        const std::vector<uint8_t> file = openal_test::ima_adpcm_wav(pcm, ima_rate, block_bytes);
        const openal::AudioInfo info = openal::read_audio_header(file.data(), file.size(), "tone");
        EXPECT_EQ(info.block_align, block_bytes);
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        ASSERT_TRUE(openal::upload_wave_data(buffer, info, file.data(), file.size()));
        const int samples_per_block = (block_bytes - 4) * 2 + 1;
        const size_t samples = pcm.size() / size_t(samples_per_block) * size_t(samples_per_block);
        ALint size = 0;
        alGetBufferi(buffer, AL_SIZE, &size);
        EXPECT_GT(size, 0);

        std::vector<openal::Source*> taken = sound.take_sources(1);
        ASSERT_EQ(taken.size(), 1u);
        const ALuint source = taken.front()->name();
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcePlay(source);
        std::vector<float> rendered(samples * 2);
        render(sound.al_device(), rendered.data(), static_cast<ALCsizei>(samples));
        std::vector<double> left(samples), source_tone(samples);
        for (size_t i = 0; i < samples; ++i) {
            left[i] = rendered[2 * i];
            source_tone[i] = pcm[i];
        }
        // Past the mixer's fade-in.
        EXPECT_GT(correlation(left, source_tone, 480, samples - 960), 0.8);
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        sound.return_sources(taken);
        alDeleteBuffers(1, &buffer);
    }
}

TEST_F(ImaRenderTest, ADataRangeBeyondTheFileIsRefused) {
    start_device();
    openal::AudioInfo info;
    info.data_offset = 40;
    info.data_size = 100;
    const std::vector<uint8_t> file(139);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    try {
        openal::upload_wave_data(buffer, info, file.data(), file.size());
        ADD_FAILURE() << "uploaded past the end";
    } catch (const openal::WAVFileError& error) {
        EXPECT_STREQ(error.what(), "Trying to read beyond end of audio file");
    }
    alDeleteBuffers(1, &buffer);
}

} // namespace
