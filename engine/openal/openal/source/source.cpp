#include "openal/source/source.h"

#include "openal/banks/sound_definition.h"
#include "openal/device/conversions.h"
#include "openal/device/device.h"
#include "openal/device/efx.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/nice.h"
#include "korvelx/utility/maths/shared_random.h"

#include <cmath>
#include <limits>

namespace openal {

namespace {

constexpr float unset_position = 1e10f;
constexpr float unset_value = std::numeric_limits<float>::max();

Device* device() { return Device::instance(); }

// A low-pass filter, made on first use.
void lowpass(bool& made, ALuint& filter) {
    if (!made) {
        efx::alGenFilters(1, &filter);
        efx::alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        made = true;
    }
}

} // namespace

Source::Source() {
    alGetError();
    alGenSources(1, &_source);
    _valid = alGetError() == AL_NO_ERROR;
    reset_caches();
}

Source::~Source() {
    if (_direct_filter_made && efx::alDeleteFilters) efx::alDeleteFilters(1, &_direct_filter);
    if (_send_filter_made && efx::alDeleteFilters) efx::alDeleteFilters(1, &_send_filter);
    if (_valid) alDeleteSources(1, &_source);
}

void Source::reset_caches() {
    _position_cache = kvl::Vector3(unset_position, unset_position, unset_position);
    _direction_cache = _position_cache;
    _gain_cache = _pitch_cache = unset_value;
    _direct_gain_cache = _direct_high_gain_cache = _send_gain_cache = unset_value;
}

void Source::apply_parameters(const SourceSettings& p) {
    KVL_CHECK(kvl::nice(p.cone_inner_angle));
    KVL_CHECK(kvl::nice(p.cone_outer_angle));
    KVL_CHECK(kvl::nice(p.cone_outer_gain));
    KVL_CHECK(kvl::nice(p.min_gain));
    KVL_CHECK(kvl::nice(p.max_gain));
    KVL_CHECK(kvl::nice(p.reverb));
    KVL_CHECK(kvl::nice(p.air_absorption_factor));
    alSourcef(_source, AL_CONE_INNER_ANGLE, p.cone_inner_angle);
    alSourcef(_source, AL_CONE_OUTER_ANGLE, p.cone_outer_angle);
    alSourcef(_source, AL_CONE_OUTER_GAIN, p.cone_outer_gain);
    alSourcef(_source, AL_MIN_GAIN, p.min_gain);
    alSourcef(_source, AL_MAX_GAIN, p.max_gain);
    directional = !(p.cone_inner_angle >= 359.0f || p.cone_outer_gain >= 0.99f);
    send_gain = decibels_to_gain(p.reverb);
    direct_path_disabled = p.disable_direct_path;
    apply_filters();
    alSourcef(_source, AL_AIR_ABSORPTION_FACTOR, p.air_absorption_factor);
    if (Device* d = device())
        alSourcei(_source, AL_AUXILIARY_SEND_FILTER_GAIN_AUTO, d->environments().reverb_auto_gain() ? AL_TRUE : AL_FALSE);
}

void Source::set_position(const kvl::Vector3& position) {
    if ((position - _position_cache).length() <= 10.0f) return;
    _position_cache = position;
    alSource3f(_source, AL_POSITION, position.x * 0.01f, position.y * 0.01f, position.z * 0.01f);
}

void Source::set_position_direction(const kvl::Matrix4& m) {
    set_position(m.translation());
    if (!directional) return;
    const kvl::Vector3 direction = m.row(1);
    if ((direction - _direction_cache).length() <= 0.2f) return;
    _direction_cache = direction;
    alSource3f(_source, AL_DIRECTION, direction.x, direction.y, direction.z);
}

void Source::apply_filters() {
    Device* d = device();
    if (!d || !d->efx_active()) return;
    const float low = direct_path_disabled ? 0.0f : std::min(occlusion_low, 1.0f);
    const float high = direct_path_disabled ? 0.0f : std::min(occlusion_high, 1.0f);
    const float gain = direct_gain * low;
    const float gain_hf = direct_high_gain * high;
    if (std::fabs(gain - _direct_gain_cache) > 0.1f || std::fabs(gain_hf - _direct_high_gain_cache) > 0.1f) {
        _direct_gain_cache = gain;
        _direct_high_gain_cache = gain_hf;
        lowpass(_direct_filter_made, _direct_filter);
        efx::alFilterf(_direct_filter, AL_LOWPASS_GAIN, gain);
        efx::alFilterf(_direct_filter, AL_LOWPASS_GAINHF, gain_hf);
        alSourcei(_source, AL_DIRECT_FILTER, static_cast<ALint>(_direct_filter));
    }
    if (std::fabs(send_gain - _send_gain_cache) > 0.01f) {
        _send_gain_cache = send_gain;
        lowpass(_send_filter_made, _send_filter);
        efx::alFilterf(_send_filter, AL_LOWPASS_GAIN, send_gain);
        efx::alFilterf(_send_filter, AL_LOWPASS_GAINHF, send_gain);
        alSource3i(_source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(d->effect_slot()), 0,
                   static_cast<ALint>(_send_filter));
    }
}

void Source::set_gain(float gain) {
    if (gain == _gain_cache) return;
    _gain_cache = gain;
    alSourcef(_source, AL_GAIN, gain);
}

void Source::set_pitch(float pitch) {
    if (std::fabs(pitch - _pitch_cache) <= 0.01f) return;
    _pitch_cache = pitch;
    alSourcef(_source, AL_PITCH, pitch);
}

void Source::play() {
    alSourcei(_source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    alSourcePlay(_source);
}

void Source::stop() { alSourceStop(_source); }

void Source::set_offset(float seconds) { alSourcef(_source, AL_SEC_OFFSET, seconds); }

void Source::set_random_offset() {
    ALint buffer = 0, size = 0, bits = 0, channels = 0, frequency = 0;
    alGetSourcei(_source, AL_BUFFER, &buffer);
    alGetBufferi(static_cast<ALuint>(buffer), AL_SIZE, &size);
    alGetBufferi(static_cast<ALuint>(buffer), AL_BITS, &bits);
    alGetBufferi(static_cast<ALuint>(buffer), AL_CHANNELS, &channels);
    alGetBufferi(static_cast<ALuint>(buffer), AL_FREQUENCY, &frequency);
    if (bits <= 0 || channels <= 0) return;
    const int64_t samples = int64_t(size) * 8 / bits / channels;
    const double r = double(kvl::next_random_state()) / 4294967296.0;
    alSourcei(_source, AL_SAMPLE_OFFSET, static_cast<ALint>(std::floor(r * double(samples))));
}

bool Source::unqueue_one() {
    alGetError();
    ALuint buffer = 0;
    alSourceUnqueueBuffers(_source, 1, &buffer);
    return alGetError() == AL_NO_ERROR;
}

ALint Source::state() const {
    ALint value = AL_INITIAL;
    alGetSourcei(_source, AL_SOURCE_STATE, &value);
    return value;
}

} // namespace openal
