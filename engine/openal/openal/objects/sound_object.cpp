#include "openal/objects/sound_object.h"

#include "openal/banks/sound_definition.h"
#include "openal/device/conversions.h"
#include "openal/objects/play_options.h"
#include "openal/world/ambient_instance.h"
#include "openal/world/world.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>
#include <cmath>

namespace openal {

namespace {

// The application's "Unit" class, whose bodies occlusion rays may ignore.
constexpr uint32_t UNIT_TYPE_ID = 0x1B630B6F;

void log_unknown(kvl::idstring parameter) {
    kvl::log_err << "[OpenAL] Unknown parameter " << parameter << std::endl;
}

bool is_all(kvl::SoundInstance* target) { return target == kvl::Sound::all_instances(); }
bool is_new(kvl::SoundInstance* target) { return target == kvl::Sound::new_instances(); }

// The table's keys and values as texts.
void read_parameters(lua_State* L, int index, std::map<std::string, std::string>& out) {
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        lua_pushvalue(L, -2);
        const std::string key = kvl::script::string_at(L, -1);
        lua_pop(L, 1);
        out[key] = kvl::script::string_at(L, -1);
        lua_pop(L, 1);
    }
}

} // namespace

SoundObject::SoundObject(World* world, kvl::idstring bank, kvl::idstring cue, SoundDefinition* definition)
    : _world(world), _bank(bank), _cue(cue), _definition(definition) {
    _world->add_object(this);
    if (!_definition) resolve_definition();
}

SoundObject::~SoundObject() {
    _world->events().remove_events_of(this);
    _world->remove_ramps(this);
    _world->stop_sound(this);
    _echo_object.reset();
    _cue_change_callback.release();
    _output.reset();
    _world->remove_object(this);
}

void SoundObject::resolve_definition() {
    _definition = _world->find_definition(_bank, _cue);
    if (_definition) return;
    kvl::log_err << "[Sound] Could not find cue " << _cue;
    if (!_bank.empty()) kvl::log_err << " in bank " << _bank;
    kvl::log_err << std::endl;
}

void SoundObject::on_script_release() {
    if (_owned_by_script) delete this;
}

void SoundObject::push(lua_State* L) { push_plain_userdata(L, class_index()); }

kvl::SoundInstance* SoundObject::play(lua_State* L, int first, int last) {
    PlayOptions options;
    for (int i = first; i <= last; ++i) {
        if (lua_type(L, i) == LUA_TTABLE) {
            read_parameters(L, i, options.parameters);
            continue;
        }
        if (lua_type(L, i) != LUA_TSTRING || i == last) continue;
        const kvl::idstring key = kvl::script::idstring_argument(L, i);
        const int value = ++i;
        const std::string_view name = key.c_str();
        const float number = static_cast<float>(lua_tonumber(L, value));
        if (name == "offset" || name == "running_offset") {
            options.offset = number;
            options.running_offset = name == "running_offset";
        } else if (name == "crossfade_with") {
            options.crossfade_with.set(kvl::script::reference_cast<kvl::SoundInstance>(L, value));
        } else if (name == "crossfade_time") {
            options.crossfade_time = number;
        } else {
            set_control(key, number, all_instances());
        }
    }
    if (!_definition) return nullptr;
    // The sound it crossfades from plays at this very position.
    if (SoundDefinition* target = _definition->crossfade_target();
        target && !options.crossfade_with.get() && is_positioned()) {
        options.crossfade_with.set(_world->instance_at(target, transform().translation()));
        options.crossfade_time = _definition->crossfade_time;
    }
    // Ambient sounds start and stop with the listener's distance.
    if (_ambient || _definition->ambient) return _world->ambient_entry(*this);
    return _world->play(this, options);
}

void SoundObject::prime() {
    if (_definition) _definition->prime();
}

void SoundObject::stop(int, kvl::SoundInstance* target) {
    if (!target) return;
    if (is_all(target))
        _world->stop_sound(this);
    else
        target->stop();
}

bool SoundObject::is_playing(kvl::SoundInstance* target) {
    if (!target) return false;
    if (is_all(target)) return _world->has_instances(this);
    return target->is_playing();
}

void SoundObject::pause(kvl::SoundInstance* target) {
    if (!target) return;
    if (is_all(target))
        _world->pause(this);
    else
        target->pause();
}

void SoundObject::unpause(kvl::SoundInstance* target) {
    if (!target) return;
    if (is_all(target))
        _world->unpause(this);
    else
        target->unpause();
}

void SoundObject::loop(bool looping, kvl::SoundInstance* target) {
    if (!target) return;
    if (is_all(target))
        _world->loop(this, looping);
    else
        target->loop(looping);
}

void SoundObject::set_output(kvl::Object3D* object) {
    _output.set(object);
    _own_transform = false;
}

void SoundObject::set_position(const kvl::Vector3& position) {
    _transform.set_row(3, position);
    _own_transform = true;
}

void SoundObject::set_rotation(const kvl::GQuat& rotation) {
    _transform = kvl::Matrix4::from_rotation_position(rotation, _transform.translation());
    _own_transform = true;
}

void SoundObject::set_transform(const kvl::Matrix4& transform) {
    _transform = transform;
    _own_transform = true;
}

bool SoundObject::is_positioned() const { return _own_transform || _output.get(); }

kvl::Matrix4 SoundObject::transform() const {
    if (_own_transform) return _transform;
    kvl::Object3D* output = _output.get();
    return output ? output->world_transform() : _transform;
}

void SoundObject::integrate_velocity() {
    if (!_own_transform || _world->frame() == _velocity_stamp) return;
    if (_velocity.x == 0.0f && _velocity.y == 0.0f && _velocity.z == 0.0f) return;
    const float delta = kvl::TimerManager::instance()->game().delta();
    _transform.set_row(3, _transform.translation() + _velocity * delta);
    _velocity_stamp = _world->frame();
}

bool SoundObject::has_extent() const { return _extent.x != 0.0f || _extent.y != 0.0f || _extent.z != 0.0f; }

kvl::OOBB SoundObject::extent_box() const { return kvl::OOBB(transform(), _extent); }

kvl::Vector3 SoundObject::nearest_point(const kvl::Vector3& point) const {
    const kvl::Matrix4 placed = transform();
    if (!has_extent()) return placed.translation();
    // Clamp the point's coordinates along each box axis to the box.
    const kvl::Vector3 centre = placed.translation();
    const float extents[3] = {_extent.x, _extent.y, _extent.z};
    kvl::Vector3 nearest = centre;
    for (int i = 0; i < 3; ++i) {
        const kvl::Vector3 axis = kvl::normalized_or_zero(placed.row(i));
        const float along = std::clamp(kvl::dot(point - centre, axis), -extents[i], extents[i]);
        nearest = nearest + axis * along;
    }
    return nearest;
}

void SoundObject::set_control(kvl::idstring parameter, float value, kvl::SoundInstance* target) {
    if (!target) return;
    if (is_all(target) || is_new(target)) {
        const std::string_view name = parameter.c_str() ? parameter.c_str() : "";
        if (name == "gain_db")
            _gain = decibels_to_gain(value);
        else if (name == "gain_abs")
            _gain = value;
        else if (name == "pitch_tones")
            _pitch = semitones_to_pitch(value);
        else if (name == "pitch_abs")
            _pitch = value;
        else if (name == "crossfade")
            _crossfade = value;
        else if (name == "t")
            _t = value;
        else
            log_unknown(parameter);
        if (is_new(target)) return;
        _world->set_control(this, parameter, value);
        return;
    }
    target->set_control(parameter, value);
}

float SoundObject::get_control(kvl::idstring parameter, kvl::SoundInstance* target) {
    if (target && !is_all(target) && !is_new(target)) return target->get_control(parameter);
    const std::string_view name = parameter.c_str() ? parameter.c_str() : "";
    if (name == "gain_db") return gain_to_decibels(_gain);
    if (name == "gain_abs") return _gain;
    if (name == "pitch_tones") return pitch_to_semitones(_pitch);
    if (name == "pitch_abs") return _pitch;
    if (name == "crossfade") return _crossfade;
    if (name == "t") return _t;
    log_unknown(parameter);
    return 0.0f;
}

void SoundObject::set_control_ramp(kvl::idstring parameter, float start, float end, float duration,
                                   kvl::SoundInstance* target) {
    if (duration == 0.0f) {
        set_control(parameter, end, target);
        return;
    }
    _world->ramp_control(this, parameter, start, end, duration, is_all(target) ? nullptr : target);
}

void SoundObject::switch_sound(kvl::Sound* sound, kvl::SoundInstance* target) {
    if (!sound) {
        kvl::log_err << "[Sound] Cannot switch to void sound." << std::endl;
        return;
    }
    if (!sound->is_a(TYPE_ID) || !target) return;
    if (is_all(target))
        _world->switch_sound(this, sound);
    else
        target->switch_sound(sound);
}

kvl::idstring SoundObject::last_queued_wave(kvl::SoundInstance* target) {
    kvl::SoundInstance* from = is_all(target) ? _world->first_instance(this) : target;
    return from ? from->last_queued_wave() : kvl::idstring();
}

kvl::idstring SoundObject::last_queued_cue(kvl::SoundInstance* target) {
    kvl::SoundInstance* from = is_all(target) ? _world->first_instance(this) : target;
    return from ? from->last_queued_cue() : kvl::idstring();
}

kvl::SoundInstance::ScriptResults SoundObject::offset(lua_State* L, kvl::SoundInstance* target) {
    kvl::SoundInstance* from = is_all(target) ? _world->first_instance(this) : target;
    if (from) return from->offset(L);
    const int top = lua_gettop(L);
    return kvl::SoundInstance::ScriptResults{L, top + 1, top};
}

void SoundObject::set_cue_change_callback(lua_State* L, int first, int last) {
    kvl::SoundInstance* target = all_instances();
    int callback = first;
    if (last > first) {
        target = kvl::script::reference_cast<kvl::SoundInstance>(L, first);
        callback = first + 1;
    }
    if (!target) return;
    if (is_all(target)) {
        _cue_change_callback = kvl::ScriptRef(L, callback);
        _world->visit_instances(this, [L, callback](kvl::SoundInstance& instance) {
            instance.set_cue_change_callback(L, callback);
        });
        return;
    }
    target->set_cue_change_callback(L, callback);
}

int SoundObject::set_property(kvl::idstring property, lua_State* L, int index) {
    if (property != kvl::idstring("ignore_occluder")) return 1;
    // Units come with the application; only their handle is kept here.
    kvl::ScriptReferenceBase* unit = kvl::script::resolve_reference(L, index, UNIT_TYPE_ID);
    _ignored_unit = unit;
    return 0;
}

SoundObject* SoundObject::echo_object(kvl::idstring echo_cue) {
    if (!_echo_object) {
        _echo_object = std::make_unique<SoundObject>(_world, _bank, echo_cue, nullptr);
    } else if (_echo_object->_cue != echo_cue) {
        _echo_object->_cue = echo_cue;
        _echo_object->resolve_definition();
    }
    return _echo_object.get();
}

} // namespace openal
