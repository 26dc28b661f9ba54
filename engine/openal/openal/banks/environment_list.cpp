#include "openal/banks/environment_list.h"

#include "openal/device/efx.h"

#include "korvelx/config/node.h"

#include <algorithm>
#include <cmath>

namespace openal {

namespace environment_list {

float hold(float value, float low, float high) { return std::isnan(value) ? low : std::clamp(value, low, high); }

// A pan is a direction of at most unit length.
void hold_pan(float (&pan)[3]) {
    for (float& component : pan)
        if (std::isnan(component)) component = 0.0f;
    const float length = std::sqrt(pan[0] * pan[0] + pan[1] * pan[1] + pan[2] * pan[2]);
    if (length > 1.0f)
        for (float& component : pan) component /= length;
}

} // namespace environment_list

void EnvironmentList::load(const kvl::Node& node) {
    _environments.clear();
    for (const kvl::Node& child : node.children()) {
        if (child.name() != kvl::idstring("environment")) continue;
        _environments.emplace_back();
        _environments.back().read(child);
    }
    const kvl::idstring previous = _current.name;
    if (!previous.empty() && find(previous))
        select(previous);
    else if (!_environments.empty())
        select(_environments.front().name);
}

kvl::idstring EnvironmentList::name(int32_t index) const {
    if (index < 0 || index >= count()) return kvl::idstring();
    return _environments[size_t(index)].name;
}

const Environment* EnvironmentList::find(kvl::idstring name) const {
    for (const Environment& environment : _environments)
        if (environment.name == name) return &environment;
    return nullptr;
}

void EnvironmentList::take_current(const Environment& environment) {
    _current = environment;
    _echoes_disabled = environment.echoes_disabled;
    _reverb_auto_gain = environment.reverb_auto_gain;
    _dirty = true;
}

void EnvironmentList::select(kvl::idstring name) {
    const Environment* found = find(name);
    if (!found) return;
    take_current(*found);
    _blend_time_left = 0.0f;
}

void EnvironmentList::blend(kvl::idstring name, float x) {
    const Environment* found = find(name);
    if (!found) return;
    take_current(lerp(_current, *found, x));
}

void EnvironmentList::set_environment_blend(kvl::idstring a, kvl::idstring b, float x) {
    select(a);
    blend(b, x);
}

void EnvironmentList::blend_environment(kvl::idstring name, float time) {
    if (time <= 0.0f) {
        select(name);
        return;
    }
    _blend_time_left = time;
    _blend_target = name;
}

float EnvironmentList::environment_parameter(kvl::idstring environment, kvl::idstring parameter) const {
    const Environment* found = find(environment);
    if (!found) return 0.0f;
    if (parameter == kvl::idstring("echo_distance")) return found->echo_distance;
    if (parameter == kvl::idstring("echo_gain_abs")) return found->echo_gain;
    if (parameter == kvl::idstring("echo_gain_db")) {
        if (found->echo_gain == 0.0f) return -100.0f;
        if (found->echo_gain == 1.0f) return 0.0f;
        return 20.0f * std::log10(found->echo_gain);
    }
    return 0.0f;
}

void EnvironmentList::update(float dt, bool efx_active, ALuint effect, ALuint effect_slot) {
    if (_blend_time_left > 0.0f) {
        if (dt > _blend_time_left) {
            select(_blend_target);
            // A target that left the list ends the blend all the same.
            _blend_time_left = 0.0f;
        } else {
            blend(_blend_target, dt / _blend_time_left);
            _blend_time_left -= dt;
        }
    }
    if (_dirty && efx_active) {
        const ReverbProperties r = clamped_to_efx(_current.reverb);
        efx::alEffectf(effect, AL_EAXREVERB_DENSITY, r.density);
        efx::alEffectf(effect, AL_EAXREVERB_DIFFUSION, r.diffusion);
        efx::alEffectf(effect, AL_EAXREVERB_GAIN, r.gain);
        efx::alEffectf(effect, AL_EAXREVERB_GAINHF, r.gain_hf);
        efx::alEffectf(effect, AL_EAXREVERB_GAINLF, r.gain_lf);
        efx::alEffectf(effect, AL_EAXREVERB_DECAY_TIME, r.decay_time);
        efx::alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, r.decay_hf_ratio);
        efx::alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, r.decay_lf_ratio);
        efx::alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, r.reflections_gain);
        efx::alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, r.reflections_delay);
        efx::alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, r.reflections_pan);
        efx::alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, r.late_reverb_gain);
        efx::alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, r.late_reverb_delay);
        efx::alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, r.late_reverb_pan);
        efx::alEffectf(effect, AL_EAXREVERB_ECHO_TIME, r.echo_time);
        efx::alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, r.echo_depth);
        efx::alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, r.modulation_time);
        efx::alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, r.modulation_depth);
        efx::alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.air_absorption_gain_hf);
        efx::alEffectf(effect, AL_EAXREVERB_HFREFERENCE, r.hf_reference);
        efx::alEffectf(effect, AL_EAXREVERB_LFREFERENCE, r.lf_reference);
        efx::alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.room_rolloff_factor);
        efx::alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, r.decay_hf_limit);
        // The slot holds a copy of the effect's values: attaching again sends them.
        efx::alAuxiliaryEffectSloti(effect_slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    }
    _dirty = false;
}

ReverbProperties clamped_to_efx(const ReverbProperties& reverb) {
    using environment_list::hold;
    ReverbProperties r = reverb;
    r.density = hold(r.density, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY);
    r.diffusion = hold(r.diffusion, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION);
    r.gain = hold(r.gain, AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN);
    r.gain_hf = hold(r.gain_hf, AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF);
    r.gain_lf = hold(r.gain_lf, AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF);
    r.decay_time = hold(r.decay_time, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME);
    r.decay_hf_ratio = hold(r.decay_hf_ratio, AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO);
    r.decay_lf_ratio = hold(r.decay_lf_ratio, AL_EAXREVERB_MIN_DECAY_LFRATIO, AL_EAXREVERB_MAX_DECAY_LFRATIO);
    r.reflections_gain =
        hold(r.reflections_gain, AL_EAXREVERB_MIN_REFLECTIONS_GAIN, AL_EAXREVERB_MAX_REFLECTIONS_GAIN);
    r.reflections_delay =
        hold(r.reflections_delay, AL_EAXREVERB_MIN_REFLECTIONS_DELAY, AL_EAXREVERB_MAX_REFLECTIONS_DELAY);
    environment_list::hold_pan(r.reflections_pan);
    r.late_reverb_gain =
        hold(r.late_reverb_gain, AL_EAXREVERB_MIN_LATE_REVERB_GAIN, AL_EAXREVERB_MAX_LATE_REVERB_GAIN);
    r.late_reverb_delay =
        hold(r.late_reverb_delay, AL_EAXREVERB_MIN_LATE_REVERB_DELAY, AL_EAXREVERB_MAX_LATE_REVERB_DELAY);
    environment_list::hold_pan(r.late_reverb_pan);
    r.echo_time = hold(r.echo_time, AL_EAXREVERB_MIN_ECHO_TIME, AL_EAXREVERB_MAX_ECHO_TIME);
    r.echo_depth = hold(r.echo_depth, AL_EAXREVERB_MIN_ECHO_DEPTH, AL_EAXREVERB_MAX_ECHO_DEPTH);
    r.modulation_time = hold(r.modulation_time, AL_EAXREVERB_MIN_MODULATION_TIME, AL_EAXREVERB_MAX_MODULATION_TIME);
    r.modulation_depth =
        hold(r.modulation_depth, AL_EAXREVERB_MIN_MODULATION_DEPTH, AL_EAXREVERB_MAX_MODULATION_DEPTH);
    r.air_absorption_gain_hf = hold(r.air_absorption_gain_hf, AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF,
                                    AL_EAXREVERB_MAX_AIR_ABSORPTION_GAINHF);
    r.hf_reference = hold(r.hf_reference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE);
    r.lf_reference = hold(r.lf_reference, AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE);
    r.room_rolloff_factor =
        hold(r.room_rolloff_factor, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR, AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR);
    r.decay_hf_limit = std::clamp(r.decay_hf_limit, int32_t(AL_EAXREVERB_MIN_DECAY_HFLIMIT),
                                  int32_t(AL_EAXREVERB_MAX_DECAY_HFLIMIT));
    return r;
}

} // namespace openal
