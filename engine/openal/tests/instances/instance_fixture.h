#pragma once
// Instances in a sound world on the loopback device: a bank of tone sounds
// at the render rate, a listener at the origin looking along +y, and plays
// driven frame by frame with the mix rendered between frames.
#include "../support/world_fixture.h"

#include "openal/instances/playing_instance.h"
#include "openal/objects/play_options.h"

#include <cmath>
#include <vector>

namespace openal_test {

inline const char* const instance_bank = R"(<soundbank default_wavebank="tones">
    <sound name="tone" wave="a440" attenuation="none"/>
    <sound name="panel" wave="a440" attenuation="none" positioning="2d"/>
    <sound name="placed" wave="a440" zero_distance="1000"/>
    <sound name="round" wave="a440" attenuation="none" cone_inner_angle="360" cone_outer_angle="360"/>
    <sound name="aimed" wave="a440" attenuation="none" cone_inner_angle="60" cone_outer_angle="120"/>
    <sound name="pair" wave="stereo" attenuation="none"/>
    <sound name="hush"><silent/></sound>
    <sound name="mapped"><distance_map><sound name="tone" max_distance="5"/></distance_map></sound>
</soundbank>)";

class InstanceFixture : public WorldFixture {
protected:
    static constexpr int rate = 48000;
    // Frames rendered per world frame.
    static constexpr size_t frame_samples = rate / 60;

    void SetUp() override {
        WorldFixture::SetUp();
        add_wave("a440", "wav", pcm_wav(1, rate, tone(1, rate, 2 * rate)));
        add_wave("stereo", "wav", pcm_wav(2, rate, tone(2, rate, rate / 2)));
        add_bank("tones", R"(<wavebank><wave name="a440"/><wave name="stereo"/></wavebank>)");
        add_soundbank("instances", instance_bank);
    }

    // The world with its voices and a listener at the origin.
    openal::World& start_instances(int32_t voices = 32) {
        start_world();
        world->take_voices(voices);
        world->add_listener(&object_at({0, 0, 0}), nullptr, nullptr);
        return *world;
    }
    openal::SoundObject& placed(const char* cue, const kvl::Vector3& at) {
        openal::SoundObject& made = sound(cue);
        made.set_position(at);
        return made;
    }
    openal::Instance* play(openal::SoundObject& object, openal::PlayOptions options = {}) {
        return dynamic_cast<openal::Instance*>(world->play(&object, options));
    }
    // World frames with the streamer served; the mix of those frames.
    std::vector<float> run(int frames) {
        std::vector<float> mix;
        for (int i = 0; i < frames; ++i) {
            pump();
            step();
            const std::vector<float> part = render(frame_samples);
            mix.insert(mix.end(), part.begin(), part.end());
        }
        return mix;
    }
};

// Root mean square of one channel (0 left, 1 right) of stereo frames.
inline double channel_rms(const std::vector<float>& mix, size_t channel, size_t first_frame = 0) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = first_frame * 2 + channel; i < mix.size(); i += 2, ++count) sum += double(mix[i]) * mix[i];
    return count ? std::sqrt(sum / double(count)) : 0.0;
}

// Sign changes of the left channel from a frame on.
inline size_t zero_crossings(const std::vector<float>& mix, size_t first_frame = 0) {
    size_t crossings = 0;
    for (size_t i = (first_frame + 1) * 2; i < mix.size(); i += 2)
        if ((mix[i - 2] < 0.0f) != (mix[i] < 0.0f)) ++crossings;
    return crossings;
}

} // namespace openal_test
