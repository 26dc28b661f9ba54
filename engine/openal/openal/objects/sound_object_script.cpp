// The script methods of "SoundObject".
#include "openal/objects/sound_object.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lua.h"

namespace openal {

namespace {

using kvl::script::idstring_argument;
using kvl::script::values::value_copy_of;

SoundObject& self(lua_State* L, const char* method) {
    SoundObject* object = kvl::script::reference_cast<SoundObject>(L, 1);
    if (!object) kvl::script::throw_no_object(SoundObject::TYPE_NAME, method);
    return *object;
}

float number(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

// The optional instance at index: absent or nil is every instance; anything
// that is not a live instance is none.
kvl::SoundInstance* target(lua_State* L, int index, kvl::SoundInstance* absent = kvl::Sound::all_instances()) {
    if (lua_gettop(L) < index || lua_isnil(L, index)) return absent;
    return kvl::script::reference_cast<kvl::SoundInstance>(L, index);
}

int push_name(lua_State* L, kvl::idstring name) { return kvl::script::push_text(L, name.c_str() ? name.c_str() : ""); }

int script_play(lua_State* L) {
    SoundObject& object = self(L, "play");
    kvl::SoundInstance* instance = object.play(L, 2, lua_gettop(L));
    if (instance)
        instance->push(L);
    else
        lua_pushnil(L);
    return 1;
}
int script_prime(lua_State* L) {
    self(L, "prime").prime();
    return 0;
}
int script_set_position(lua_State* L) {
    self(L, "set_position").set_position(value_copy_of<kvl::ScriptVector3>(L, 2));
    return 0;
}
int script_set_rotation(lua_State* L) {
    self(L, "set_rotation").set_rotation(value_copy_of<kvl::ScriptGQuat>(L, 2));
    return 0;
}
int script_set_velocity(lua_State* L) {
    self(L, "set_velocity").set_velocity(value_copy_of<kvl::ScriptVector3>(L, 2));
    return 0;
}
int script_stop(lua_State* L) {
    self(L, "stop").stop(0, target(L, 2));
    return 0;
}
int script_pause(lua_State* L) {
    self(L, "pause").pause(target(L, 2));
    return 0;
}
int script_unpause(lua_State* L) {
    self(L, "unpause").unpause(target(L, 2));
    return 0;
}
int script_set_output(lua_State* L) {
    self(L, "set_output").set_output(kvl::script::reference_cast<kvl::Object3D>(L, 2));
    return 0;
}
int script_set_ambient(lua_State* L) {
    self(L, "set_ambient").set_ambient(lua_toboolean(L, 2) != 0);
    return 0;
}
int script_set_control(lua_State* L) {
    self(L, "set_control").set_control(idstring_argument(L, 2), number(L, 3), target(L, 4));
    return 0;
}
int script_set_control_for_new(lua_State* L) {
    self(L, "set_control_for_new")
        .set_control(idstring_argument(L, 2), number(L, 3), target(L, 4, kvl::Sound::new_instances()));
    return 0;
}
int script_set_control_ramp(lua_State* L) {
    self(L, "set_control_ramp")
        .set_control_ramp(idstring_argument(L, 2), number(L, 3), number(L, 4), number(L, 5), target(L, 6));
    return 0;
}
int script_get_control(lua_State* L) {
    return kvl::script::push_number(L, self(L, "get_control").get_control(idstring_argument(L, 2), target(L, 3)));
}
int script_is_playing(lua_State* L) { return kvl::script::push_bool(L, self(L, "is_playing").is_playing(target(L, 2))); }
int script_switch_sound(lua_State* L) {
    SoundObject& object = self(L, "switch_sound");
    auto* to = static_cast<kvl::Sound*>(kvl::script::resolve_reference(L, 2, kvl::Sound::TYPE_ID));
    object.switch_sound(to, target(L, 3));
    return 0;
}
int script_last_queued_wave(lua_State* L) { return push_name(L, self(L, "last_queued_wave").last_queued_wave(target(L, 2))); }
int script_last_queued_cue(lua_State* L) { return push_name(L, self(L, "last_queued_cue").last_queued_cue(target(L, 2))); }
int script_offset(lua_State* L) {
    // The second argument is not read; the instance is the third.
    SoundObject& object = self(L, "offset");
    kvl::SoundInstance::ScriptResults results = object.offset(L, target(L, 3));
    return results.count();
}
int script_bank(lua_State* L) { return push_name(L, self(L, "bank").bank()); }
int script_cue(lua_State* L) { return push_name(L, self(L, "cue").cue()); }
int script_set_cue_change_callback(lua_State* L) {
    self(L, "set_cue_change_callback").set_cue_change_callback(L, 2, lua_gettop(L));
    return 0;
}
int script_force_effect(lua_State* L) {
    self(L, "force_effect").force_effect(idstring_argument(L, 2));
    return 0;
}
int script_set_extent(lua_State* L) {
    self(L, "set_extent").set_extent(value_copy_of<kvl::ScriptVector3>(L, 2));
    return 0;
}
int script_loop(lua_State* L) {
    self(L, "loop").loop(lua_toboolean(L, 2) != 0, target(L, 3));
    return 0;
}

} // namespace

void SoundObject::register_script_methods(kvl::script::ClassBinding<SoundObject>& binding) {
    using kvl::lua_guarded;
    binding.function("play", lua_guarded<script_play>);
    binding.function("prime", lua_guarded<script_prime>);
    binding.function("set_position", lua_guarded<script_set_position>);
    binding.function("set_rotation", lua_guarded<script_set_rotation>);
    binding.function("set_velocity", lua_guarded<script_set_velocity>);
    binding.function("stop", lua_guarded<script_stop>);
    binding.function("pause", lua_guarded<script_pause>);
    binding.function("unpause", lua_guarded<script_unpause>);
    binding.function("set_output", lua_guarded<script_set_output>);
    binding.function("set_ambient", lua_guarded<script_set_ambient>);
    binding.function("set_control", lua_guarded<script_set_control>);
    binding.function("set_control_for_new", lua_guarded<script_set_control_for_new>);
    binding.function("set_control_ramp", lua_guarded<script_set_control_ramp>);
    binding.function("get_control", lua_guarded<script_get_control>);
    binding.function("is_playing", lua_guarded<script_is_playing>);
    binding.function("switch_sound", lua_guarded<script_switch_sound>);
    binding.function("last_queued_wave", lua_guarded<script_last_queued_wave>);
    binding.function("last_queued_cue", lua_guarded<script_last_queued_cue>);
    binding.function("offset", lua_guarded<script_offset>);
    binding.function("bank", lua_guarded<script_bank>);
    binding.function("cue", lua_guarded<script_cue>);
    binding.function("set_cue_change_callback", lua_guarded<script_set_cue_change_callback>);
    binding.function("force_effect", lua_guarded<script_force_effect>);
    binding.function("set_extent", lua_guarded<script_set_extent>);
    binding.function("loop", lua_guarded<script_loop>);
}

} // namespace openal
