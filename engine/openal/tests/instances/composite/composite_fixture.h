#pragma once
// Composite sounds of generated tones on the loopback device: "a" is 2 s of
// 440 Hz from a resident wave, "b" 2 s of 1 kHz that loads on request, "blip"
// 0.5 s of 1 kHz, looping "a_loop" and "b_loop", and the sequences and
// crossfades over them. The render is judged per world frame by the power of
// each tone in the left channel, so placed sounds stand ahead of the listener.
#include "../instance_fixture.h"

#include "openal/instances/composite/crossfade_instance.h"
#include "openal/instances/composite/parametric_instance.h"
#include "openal/instances/composite/sequence_instance.h"

#include <algorithm>
#include <string>
#include <vector>

namespace openal_test {

inline const char* const composite_bank = R"(<soundbank default_wavebank="composite_waves">
    <sound name="a" wave="low" attenuation="none" reverb="-60"/>
    <sound name="b" wave="high" attenuation="none" reverb="-60"/>
    <sound name="blip" wave="short_high" attenuation="none" reverb="-60"/>
    <sound name="a_close" wave="low" zero_distance="1" reverb="-60"/>
    <sound name="a_then_b" attenuation="none"><sequence><sound name="a"/><wait/><sound name="b"/></sequence></sound>
    <sound name="unheard_then_b" attenuation="none">
        <sequence><sound name="a_close"/><wait/><sound name="b"/></sequence></sound>
    <sound name="blips" attenuation="none" loop="true"><sequence><sound name="blip"/><wait/></sequence></sound>
    <sound name="blip_once" attenuation="none"><sequence><sound name="blip"/><wait/></sequence></sound>
    <sound name="together" attenuation="none">
        <sequence synchronized_start="true"><sound name="a"/><sound name="b"/></sequence></sound>
    <sound name="apart" attenuation="none"><sequence><sound name="a"/><sound name="b"/></sequence></sound>
    <sound name="pause_then_b" attenuation="none"><sequence><wait min="1" max="3"/><sound name="b"/></sequence></sound>
    <sound name="fade" attenuation="none"><crossfade><sound name="a"/><sound name="b"/>
        <control_point at="0.2" blend_1="1" blend_2="0.2" pitch_1="0" pitch_2="12"/>
        <control_point at="0.6" blend_1="0.2" blend_2="1" pitch_1="12" pitch_2="0"/>
    </crossfade></sound>
    <sound name="mix" attenuation="none"><crossfade><sound name="a"/><sound name="b"/></crossfade></sound>
    <sound name="a_loop" wave="low" loop="true" attenuation="none" reverb="-60"/>
    <sound name="b_loop" wave="high" loop="true" attenuation="none" reverb="-60"/>
    <sound name="loops" attenuation="none"><crossfade><sound name="a_loop"/><sound name="b_loop"/>
        <control_point at="0.2" blend_1="1" blend_2="0.2"/><control_point at="0.6" blend_1="0.2" blend_2="1"/>
    </crossfade></sound>
    <sound name="a_twice" attenuation="none"><queue><sound name="a"/><sound name="a"/></queue></sound>
    <sound name="engine" attenuation="none"><parametric>
        <sound name="a"><key t="0" blend="1" pitch="0"/><key t="1" blend="0" pitch="12"/></sound>
        <sound name="b"><key t="0" blend="0"/><key t="1" blend="1"/></sound>
    </parametric></sound>
</soundbank>)";

class CompositeFixture : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        add_wave("low", "wav", pcm_wav(1, rate, tone(1, rate, 2 * rate, 440.0)));
        add_wave("high", "wav", pcm_wav(1, rate, tone(1, rate, 2 * rate, 1000.0)));
        add_wave("short_high", "wav", pcm_wav(1, rate, tone(1, rate, rate / 2, 1000.0)));
        add_bank("composite_waves", R"(<wavebank>
            <wave name="low" resident_win32="true"/><wave name="high"/><wave name="short_high"/>
        </wavebank>)");
        add_soundbank("composite", composite_bank);
    }

    // The world with its voices, a listener at the origin and the resident waves loaded.
    openal::World& start_composite(int32_t voices = 32) {
        openal::World& started = start_instances(voices);
        pump();
        return started;
    }
    openal::Instance* play_cue(const char* cue, openal::PlayOptions options = {}) {
        return play(sound(cue), options);
    }
    // The names of the sounds the object's instances play, but for the one left out.
    std::vector<std::string> sounds_playing(openal::SoundObject& object, const kvl::SoundInstance* left_out) {
        std::vector<std::string> names;
        world->visit_instances(&object, [&](kvl::SoundInstance& each) {
            if (&each != left_out)
                names.push_back(dynamic_cast<openal::Instance&>(each).context().definition->name().c_str());
        });
        std::sort(names.begin(), names.end());
        return names;
    }

    // The power of each tone in every world frame of the mix.
    struct Levels {
        std::vector<double> low, high;
    };
    static Levels levels(const std::vector<float>& mix) {
        Levels out;
        const size_t per_frame = frame_samples * 2;
        for (size_t at = 0; at + per_frame <= mix.size(); at += per_frame) {
            const std::vector<float> frame(mix.begin() + long(at), mix.begin() + long(at + per_frame));
            out.low.push_back(band_power(frame, 440.0));
            out.high.push_back(band_power(frame, 1000.0));
        }
        return out;
    }
    // The first frame at or after from whose power passes a tenth of the
    // loudest and a floor well above the leakage of the other tone (under
    // 10, where a full tone of these waves measures about 7700); -1 when none
    // does.
    static int onset(const std::vector<double>& power, size_t from = 0) {
        double loudest = 1000.0;
        for (double p : power) loudest = std::max(loudest, p);
        for (size_t i = from; i < power.size(); ++i)
            if (power[i] > loudest * 0.1) return int(i);
        return -1;
    }
};

} // namespace openal_test
