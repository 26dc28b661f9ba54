#include "openal/instances/playing_instance.h"

#include "openal/banks/sound_definition.h"
#include "openal/device/conversions.h"
#include "openal/instances/control_names.h"
#include "openal/objects/sound_object.h"
#include "openal/source/source.h"
#include "openal/world/world.h"

#include <cmath>

namespace openal {

PlayingInstance::PlayingInstance(const InstanceContext& context) : ScriptReference(context), _driver(context, this) {}

PlayingInstance::~PlayingInstance() = default;

void PlayingInstance::set_control(kvl::idstring control, float value) {
    if (control == controls::gain_abs) _driver.gain = value;
    else if (control == controls::gain_db) _driver.gain = decibels_to_gain(value);
    else if (control == controls::pitch_abs) _driver.pitch = value;
    else if (control == controls::pitch_tones) _driver.pitch = std::exp2(value * 0.083333336f);
    else if (control == controls::lf_filter_db) _driver.lf_gain = decibels_to_gain(-value);
    else if (control == controls::hf_filter_db) _driver.hf_gain = decibels_to_gain(-value);
    else if (control == controls::internal_crossfade) _driver.internal_crossfade = value;
}

float PlayingInstance::get_control(kvl::idstring control) {
    if (control == controls::gain_abs) return _driver.gain;
    if (control == controls::gain_db) return gain_to_decibels(_driver.gain);
    if (control == controls::pitch_abs) return _driver.pitch;
    if (control == controls::pitch_tones) return 12.0f * std::log2(_driver.pitch);
    if (control == controls::lf_filter_db) return -gain_to_decibels(_driver.lf_gain);
    if (control == controls::hf_filter_db) return -gain_to_decibels(_driver.hf_gain);
    return 0.0f;
}

Instance::ScriptResults PlayingInstance::offset(lua_State* L) {
    ALfloat seconds = 0.0f;
    alGetSourcef(source().name(), AL_SEC_OFFSET, &seconds);
    return push_offset(L, _context.definition->name(), seconds);
}

bool PlayingInstance::update() {
    _driver.update();
    return false;
}

void PlayingInstance::pause_voice() {
    if (!_paused) {
        _paused = true;
        alSourcePause(source().name());
    }
    Instance::pause();
}

void PlayingInstance::unpause_voice(bool started) {
    if (_paused) {
        _paused = false;
        if (started) source().play();
    }
    Instance::unpause();
}

bool PlayingInstance::acquire_partner() {
    Source& own = source();
    if (own.partner) return true;
    Source* partner = _context.world->allocate_source(_context.sound, _context.sound->definition(), &own,
                                                      _context.options.steal_by_distance);
    if (!partner) return false;
    own.partner = partner;
    partner->held_by = &own;
    return true;
}

} // namespace openal
