#pragma once
// The methods every sound instance class offers scripts, in their order.
// Self is the class the methods convert the script value to (the instance
// base, or the ambient handle); each method then calls the operation of the
// same name, so the class's own override runs.
#include "korvelx/media/sound.h"
#include "korvelx/media/sound_instance.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/timers/timer.h"

#include "lua.h"

namespace openal::instance_script {

template <class Self>
Self& self(lua_State* L, const char* method) {
    Self* object = kvl::script::reference_cast<Self>(L, 1);
    if (!object) kvl::script::throw_no_object(Self::TYPE_NAME, method);
    return *object;
}

inline float number(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

inline int push_name(lua_State* L, kvl::idstring name) {
    return kvl::script::push_text(L, name.c_str() ? name.c_str() : "");
}

template <class Self>
int stop(lua_State* L) {
    self<Self>(L, "stop").stop();
    return 0;
}
// A stopped instance's reference answers false rather than failing.
template <class Self>
int is_playing(lua_State* L) {
    Self* object = kvl::script::reference_cast<Self>(L, 1);
    return kvl::script::push_bool(L, object && object->is_playing());
}
template <class Self>
int pause(lua_State* L) {
    self<Self>(L, "pause").pause();
    return 0;
}
template <class Self>
int unpause(lua_State* L) {
    self<Self>(L, "unpause").unpause();
    return 0;
}
template <class Self>
int loop(lua_State* L) {
    self<Self>(L, "loop").loop(lua_toboolean(L, 2) != 0);
    return 0;
}
template <class Self>
int set_control(lua_State* L) {
    self<Self>(L, "set_control").set_control(kvl::script::idstring_argument(L, 2), number(L, 3));
    return 0;
}
template <class Self>
int set_control_ramp(lua_State* L) {
    self<Self>(L, "set_control_ramp")
        .set_control_ramp(kvl::script::idstring_argument(L, 2), number(L, 3), number(L, 4), number(L, 5));
    return 0;
}
template <class Self>
int get_control(lua_State* L) {
    lua_pushnumber(L, self<Self>(L, "get_control").get_control(kvl::script::idstring_argument(L, 2)));
    return 1;
}
template <class Self>
int switch_sound(lua_State* L) {
    Self& instance = self<Self>(L, "switch_sound");
    instance.switch_sound(kvl::script::reference_cast<kvl::Sound>(L, 2));
    return 0;
}
template <class Self>
int last_queued_wave(lua_State* L) {
    return push_name(L, self<Self>(L, "last_queued_wave").last_queued_wave());
}
template <class Self>
int last_queued_cue(lua_State* L) {
    return push_name(L, self<Self>(L, "last_queued_cue").last_queued_cue());
}
template <class Self>
int offset(lua_State* L) {
    return self<Self>(L, "offset").offset(L).count();
}
template <class Self>
int set_cue_change_callback(lua_State* L) {
    self<Self>(L, "set_cue_change_callback").set_cue_change_callback(L, 2);
    return 0;
}
template <class Self>
int set_timer(lua_State* L) {
    Self& instance = self<Self>(L, "set_timer");
    instance.set_timer(kvl::script::reference_cast<kvl::Timer>(L, 2));
    return 0;
}

template <class Self, class T>
void add(kvl::script::ClassBinding<T>& binding) {
    using kvl::lua_guarded;
    binding.function("stop", lua_guarded<stop<Self>>);
    binding.function("is_playing", lua_guarded<is_playing<Self>>);
    binding.function("pause", lua_guarded<pause<Self>>);
    binding.function("unpause", lua_guarded<unpause<Self>>);
    binding.function("loop", lua_guarded<loop<Self>>);
    binding.function("set_control", lua_guarded<set_control<Self>>);
    binding.function("set_control_ramp", lua_guarded<set_control_ramp<Self>>);
    binding.function("get_control", lua_guarded<get_control<Self>>);
    binding.function("switch_sound", lua_guarded<switch_sound<Self>>);
    binding.function("last_queued_wave", lua_guarded<last_queued_wave<Self>>);
    binding.function("last_queued_cue", lua_guarded<last_queued_cue<Self>>);
    binding.function("offset", lua_guarded<offset<Self>>);
    binding.function("set_cue_change_callback", lua_guarded<set_cue_change_callback<Self>>);
    binding.function("set_timer", lua_guarded<set_timer<Self>>);
}

} // namespace openal::instance_script
