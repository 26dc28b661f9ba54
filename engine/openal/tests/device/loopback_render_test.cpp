// What the device plays, rendered by OpenAL Soft's loopback device: a tone on
// a pooled source, straight and through the reverb slot.
#include "../support/sound_fixture.h"

#include "openal/device/efx.h"
#include "openal/source/source.h"

#include <AL/alext.h>
#include <AL/efx.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using openal_test::SoundFixture;

constexpr int render_rate = 48000;

// Stereo float frames rendered from the device.
std::vector<float> render_frames(ALCdevice* device, int frames) {
    const auto render =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(device, "alcRenderSamplesSOFT"));
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    if (render) render(device, samples.data(), frames);
    return samples;
}

// Root mean square of one channel (0 left, 1 right) from a frame on.
double channel_rms(const std::vector<float>& samples, size_t first_frame, size_t channel) {
    double sum = 0.0;
    size_t frames = 0;
    for (size_t i = first_frame * 2 + channel; i < samples.size(); i += 2, ++frames)
        sum += double(samples[i]) * samples[i];
    return frames ? std::sqrt(sum / double(frames)) : 0.0;
}

// The magnitude of one frequency in the left channel (a single DFT bin).
double magnitude_at(const std::vector<float>& samples, double hertz) {
    double re = 0.0, im = 0.0;
    const size_t frames = samples.size() / 2;
    for (size_t n = 0; n < frames; ++n) {
        const double phase = 2.0 * std::numbers::pi * hertz * double(n) / render_rate;
        re += samples[2 * n] * std::cos(phase);
        im -= samples[2 * n] * std::sin(phase);
    }
    return std::hypot(re, im) / double(frames);
}

// A 16-bit stereo tone of 440 Hz, the same in both channels, with the given
// amplitude (of full scale): stereo plays each channel on its own side at full
// level, where a mono source would be panned.
ALuint tone_buffer(double amplitude, double seconds) {
    std::vector<int16_t> pcm(static_cast<size_t>(render_rate * seconds) * 2);
    for (size_t n = 0; n < pcm.size() / 2; ++n)
        pcm[2 * n] = pcm[2 * n + 1] = static_cast<int16_t>(
            std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * 440.0 * double(n) / render_rate)));
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_STEREO16, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(int16_t)),
                 render_rate);
    return buffer;
}

class LoopbackRenderTest : public SoundFixture {
protected:
    openal::Source& pooled_source(openal::Device& sound) {
        taken = sound.take_sources(1);
        EXPECT_EQ(taken.size(), 1u);
        return *taken.front();
    }
    void TearDown() override {
        if (device) {
            for (openal::Source* source : taken)
                alSourcei(source->name(), AL_BUFFER, 0);
            if (buffer) alDeleteBuffers(1, &buffer);
            device->return_sources(taken);
        }
        SoundFixture::TearDown();
    }
    std::vector<openal::Source*> taken;
    ALuint buffer = 0;
};

TEST_F(LoopbackRenderTest, AToneOnAPooledSourceRendersAtItsLevelAndPitch) {
    openal::Device& sound = start_device();
    ASSERT_TRUE(sound.enabled());
    openal::Source& source = pooled_source(sound);
    const double amplitude = 0.5;
    buffer = tone_buffer(amplitude, 1.5);
    alSourcei(source.name(), AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(source.name(), AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(source.name());
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    const std::vector<float> samples = render_frames(sound.al_device(), render_rate);
    // Past the first 10 ms, where the mixer fades the source in.
    for (size_t channel : {0u, 1u})
        EXPECT_NEAR(channel_rms(samples, 480, channel), amplitude / std::sqrt(2.0), 0.02 * amplitude / std::sqrt(2.0))
            << channel;
    const double peak = magnitude_at(samples, 440.0);
    for (double other : {220.0, 400.0, 430.0, 450.0, 480.0, 880.0})
        EXPECT_GT(peak, 10.0 * magnitude_at(samples, other)) << other;
}

TEST_F(LoopbackRenderTest, ASourceSentToTheSlotRingsOnAfterItStops) {
    openal::Device& sound = start_device();
    ASSERT_TRUE(sound.efx_active());
    openal::Source& source = pooled_source(sound);
    buffer = tone_buffer(0.5, 0.2);
    alSourcei(source.name(), AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcei(source.name(), AL_BUFFER, static_cast<ALint>(buffer));

    const auto tail_after_tone = [&](bool sent) {
        alSource3i(source.name(), AL_AUXILIARY_SEND_FILTER, sent ? static_cast<ALint>(sound.effect_slot()) : 0, 0,
                   AL_FILTER_NULL);
        alSourcePlay(source.name());
        render_frames(sound.al_device(), render_rate / 4);
        ALint state = 0;
        alGetSourcei(source.name(), AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_STOPPED);
        const double tail = channel_rms(render_frames(sound.al_device(), render_rate / 10), 0, 0);
        // Let the reverb die away before the next run.
        alSource3i(source.name(), AL_AUXILIARY_SEND_FILTER, 0, 0, AL_FILTER_NULL);
        render_frames(sound.al_device(), render_rate * 3);
        return tail;
    };
    EXPECT_LT(tail_after_tone(false), 1e-6);
    EXPECT_GT(tail_after_tone(true), 1e-3);
}

} // namespace
