#include "openal/world/ambient_instance.h"

#include "openal/objects/sound_object.h"
#include "openal/world/world.h"

namespace openal {

void AmbientInstance::stop() { _world->remove_ambient(_sound); }

void AmbientInstance::pause() {
    if (kvl::SoundInstance* playing = current()) playing->pause();
}

void AmbientInstance::unpause() {
    if (kvl::SoundInstance* playing = current()) playing->unpause();
}

bool AmbientInstance::is_ready() {
    kvl::SoundInstance* playing = current();
    return playing && playing->is_ready();
}

void AmbientInstance::loop(bool looping) {
    if (kvl::SoundInstance* playing = current()) playing->loop(looping);
}

void AmbientInstance::set_control(kvl::idstring control, float value) {
    if (kvl::SoundInstance* playing = current()) playing->set_control(control, value);
}

void AmbientInstance::set_control_ramp(kvl::idstring control, float start, float end, float duration) {
    if (kvl::SoundInstance* playing = current()) playing->set_control_ramp(control, start, end, duration);
}

float AmbientInstance::get_control(kvl::idstring control) {
    kvl::SoundInstance* playing = current();
    return playing ? playing->get_control(control) : 0.0f;
}

kvl::SoundInstance::ScriptResults AmbientInstance::offset(lua_State* L) {
    const int top = lua_gettop(L);
    return ScriptResults{L, top + 1, top};
}

} // namespace openal
