#pragma once
// Instances in a sound world on the loopback device: a bank of tone sounds
// at the render rate (dry, but for "wet": the reverb would blur levels), a listener at the origin looking along +y, and plays
// driven frame by frame with the mix rendered between frames.
#include "../support/world_fixture.h"

#include "openal/instances/playing_instance.h"
#include "openal/objects/play_options.h"

#include "korvelx/script/interpreter.h"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace openal_test {

inline const char* const instance_bank = R"(<soundbank default_wavebank="tones">
    <sound name="tone" wave="a440" attenuation="none" reverb="-60"/>
    <sound name="wet" wave="a440" attenuation="none" reverb="0"/>
    <sound name="panel" wave="a440" attenuation="none" positioning="2d" reverb="-60"/>
    <sound name="placed" wave="a440" zero_distance="1000" reverb="-60"/>
    <sound name="round" wave="a440" attenuation="none" cone_inner_angle="360" cone_outer_angle="360"/>
    <sound name="aimed" wave="a440" attenuation="none" cone_inner_angle="60" cone_outer_angle="120"/>
    <sound name="pair" wave="stereo" attenuation="none"/>
    <sound name="pair_2d" wave="stereo" attenuation="none" positioning="2d"/>
    <sound name="bands" wave="bands" attenuation="none" reverb="-60"/>
    <sound name="hush"><silent/></sound>
    <sound name="mapped"><distance_map><sound name="tone" max_distance="5"/></distance_map></sound>
</soundbank>)";

// The loopback device's rate.
constexpr int render_rate = 48000;

class InstanceFixture : public WorldFixture {
protected:
    static constexpr int rate = render_rate;
    // Frames rendered per world frame.
    static constexpr size_t frame_samples = rate / 60;

    void SetUp() override {
        WorldFixture::SetUp();
        add_wave("a440", "wav", pcm_wav(1, rate, tone(1, rate, 2 * rate)));
        add_wave("stereo", "wav", pcm_wav(2, rate, tone(2, rate, rate / 2)));
        add_wave("bands", "wav", pcm_wav(1, rate, two_bands()));
        add_bank("tones", R"(<wavebank><wave name="a440"/><wave name="stereo"/><wave name="bands"/></wavebank>)");
        add_soundbank("instances", instance_bank);
    }
    void TearDown() override {
        WorldFixture::TearDown();
        // These tests run many frames: later tests start on fresh clocks,
        // whose float readings are as fine as they expect.
        delete kvl::TimerManager::instance();
    }

    // Two seconds of 200 Hz and 8 kHz at equal levels.
    static std::vector<int16_t> two_bands() {
        const std::vector<int16_t> low = tone(1, rate, 2 * rate, 200.0);
        const std::vector<int16_t> high = tone(1, rate, 2 * rate, 8000.0);
        std::vector<int16_t> out(low.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(low[i] / 2 + high[i] / 2);
        return out;
    }

    // The world with its voices and a listener at the origin.
    openal::World& start_instances(int32_t voices = 32, const char* sound_config = plain_sound_config,
                                   const openal::OcclusionHooks* hooks = nullptr) {
        start(sound_config);
        world = std::make_unique<openal::World>(device.get(), hooks);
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
    // The cue and seconds an instance's offset pushes.
    static std::pair<std::string, double> offset_of(openal::Instance& instance) {
        kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
        lua_State* L = interpreter.state();
        const kvl::SoundInstance::ScriptResults results = instance.offset(L);
        EXPECT_EQ(results.count(), 2);
        if (results.count() != 2) return {};
        return {lua_tostring(L, results.first), lua_tonumber(L, results.last)};
    }

    // The objects, world, device and tables go (objects before their world),
    // so that a test's next case starts its sound anew.
    void stop_sound() {
        objects.clear();
        world.reset();
        device.reset();
        delete kvl::Singleton<openal::OggFileInfo>::instance();
        delete kvl::Singleton<openal::DeviceInfo>::instance();
        database.reset();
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

// The power of one frequency in the left channel (Goertzel).
inline double band_power(const std::vector<float>& mix, double hertz, size_t first_frame = 0) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hertz / render_rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = first_frame * 2; i < mix.size(); i += 2) {
        const double s0 = mix[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

} // namespace openal_test
