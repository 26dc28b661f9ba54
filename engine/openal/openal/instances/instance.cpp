#include "openal/instances/instance.h"

#include "openal/banks/sound_definition.h"
#include "openal/device/device.h"
#include "openal/instances/control_names.h"
#include "openal/objects/sound_object.h"
#include "openal/world/world.h"

#include "korvelx/script/interpreter.h"

namespace openal {

Instance::Instance(const InstanceContext& context)
    : _context(context),
      _category(&context.world->category(context.definition->category)),
      _group(&context.world->device().groups().lookup(context.definition->group)),
      _cue_change_callback(context.sound->cue_change_callback()) {}

Instance::~Instance() {
    World& world = *_context.world;
    if (_echo_linked) {
        if (kvl::SoundInstance* echo = _echo.get()) {
            if (world.sound_of_instance(echo)) world.events().push(std::make_unique<StopEvent>(echo, &world), _echo_delay);
        } else {
            // The echo has not begun: it will last as long as this instance did.
            world.stop_events_after(this, _echo_delay);
        }
    }
    // A crossfade that never began leaves nothing of the partner.
    if (!_started) {
        if (kvl::SoundInstance* partner = _context.options.crossfade_with.get()) partner->stop();
    }
}

void Instance::stop() {
    if (_context.world->sound_of_instance(this)) _context.world->remove_instance(this);
}

bool Instance::is_playing() { return _context.world->sound_of_instance(this) != nullptr; }

void Instance::pause() { pause_echo(true); }

void Instance::unpause() { pause_echo(false); }

void Instance::pause_echo(bool paused) {
    if (!_echo_linked) return;
    if (kvl::SoundInstance* echo = _echo.get()) {
        if (!_context.world->sound_of_instance(echo)) return;
        if (paused) echo->pause();
        else echo->unpause();
    } else {
        _context.world->events().pause_events(this, paused);
    }
}

void Instance::set_control_ramp(kvl::idstring control, float start, float end, float duration) {
    _context.world->ramp_control(_context.sound, control, start, end, duration, this);
}

Instance::ScriptResults Instance::push_offset(lua_State* L, kvl::idstring name, float seconds) {
    lua_pushstring(L, name.c_str());
    lua_pushnumber(L, seconds);
    const int top = lua_gettop(L);
    return ScriptResults{L, top - 1, top};
}

Instance::ScriptResults Instance::offset(lua_State* L) {
    return push_offset(L, _context.definition->name(), _context.world->time() - _context.created_at);
}

void Instance::set_cue_change_callback(lua_State* L, int index) { _cue_change_callback.set(L, index); }

void Instance::set_echo_link(kvl::SoundInstance* echo, float delay, bool linked) {
    _echo.set(echo);
    _echo_delay = delay;
    _echo_linked = linked;
}

void Instance::run_start_hook() {
    if (_started) return;
    if (kvl::SoundInstance* partner = _context.options.crossfade_with.get()) {
        const float time = _context.options.crossfade_time;
        if (time == 0.0f) {
            partner->stop();
        } else {
            partner->set_control_ramp(controls::internal_crossfade, 1.0f, 0.0f, time);
            set_control_ramp(controls::internal_crossfade, 0.0f, 1.0f, time);
        }
    }
    _started = true;
}

} // namespace openal
