// The script class "StateMachineInstance": plays, speeds, parameters and
// globals (with the vararg pairs and the soft forms), segments by name,
// modifiers, flags and the callback object. Numbers handed to animation
// must be finite: a NaN or an infinity is a script error naming the method.
#include "animation/modifiers/modifier.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace state_machine_instance_script {

using animation::StateMachineInstance;

void push_name(lua_State* L, kvl::idstring name) { lua_pushstring(L, name.empty() ? "" : name.c_str()); }

StateMachineInstance& self(lua_State* L, const char* method) {
    StateMachineInstance* instance = kvl::script::reference_cast<StateMachineInstance>(L, 1);
    if (instance == nullptr)
        kvl::script::throw_no_object(StateMachineInstance::TYPE_NAME, method);
    return *instance;
}

float finite(lua_State* L, int index, const char* method) {
    return kvl::script::finite_number(L, index, (std::string("StateMachineInstance:") + method).c_str(), nullptr);
}

// Calls set(name, value) for each (text, number) pair from first on; a lone
// trailing argument is left out.
template <class Set>
void for_pairs(lua_State* L, int first, int last, const char* method, Set&& set) {
    for (int i = first; i + 1 <= last; i += 2)
        set(kvl::script::string_argument(L, i), finite(L, i + 1, method));
}

// The soft forms: a factor first and the pairs after it, or the pairs
// first (a string leads) and the factor last.
template <class Set>
void for_soft_pairs(lua_State* L, int first, const char* method, Set&& set) {
    const int top = lua_gettop(L);
    if (first > top)
        return;
    if (lua_type(L, first) == LUA_TSTRING) {
        const float factor = finite(L, top, method);
        for_pairs(L, first, top - 1, method, [&](const std::string& name, float value) { set(name, value, factor); });
    } else {
        const float factor = finite(L, first, method);
        for_pairs(L, first + 1, top, method, [&](const std::string& name, float value) { set(name, value, factor); });
    }
}

int32_t segment_of(StateMachineInstance& instance, lua_State* L, int index) {
    return instance.state_machine()->segment_index(kvl::script::idstring_argument(L, index));
}

int play_raw(lua_State* L) {
    StateMachineInstance& instance = self(L, "play_raw");
    push_name(L, instance.play_raw(kvl::script::idstring_argument(L, 2), L, 3));
    return 1;
}

int set_speed(lua_State* L) {
    self(L, "set_speed").set_speed(kvl::script::string_argument(L, 2), finite(L, 3, "set_speed"));
    return 0;
}

int set_speed_soft(lua_State* L) {
    self(L, "set_speed_soft")
        .set_speed_soft(kvl::script::string_argument(L, 2), finite(L, 3, "set_speed_soft"),
                        finite(L, 4, "set_speed_soft"));
    return 0;
}

int set_parameter(lua_State* L) {
    StateMachineInstance& instance = self(L, "set_parameter");
    const kvl::idstring state = kvl::script::idstring_argument(L, 2);
    for_pairs(L, 3, lua_gettop(L), "set_parameter",
              [&](const std::string& name, float value) { instance.set_parameter(state, name, value); });
    return 0;
}

int set_parameter_soft(lua_State* L) {
    StateMachineInstance& instance = self(L, "set_parameter_soft");
    const kvl::idstring state = kvl::script::idstring_argument(L, 2);
    for_soft_pairs(L, 3, "set_parameter_soft", [&](const std::string& name, float value, float factor) {
        instance.set_parameter_soft(state, name, value, factor);
    });
    return 0;
}

int set_global(lua_State* L) {
    StateMachineInstance& instance = self(L, "set_global");
    for_pairs(L, 2, lua_gettop(L), "set_global",
              [&](const std::string& name, float value) { instance.set_global(name, value); });
    return 0;
}

int set_global_soft(lua_State* L) {
    StateMachineInstance& instance = self(L, "set_global_soft");
    for_soft_pairs(L, 2, "set_global_soft", [&](const std::string& name, float value, float factor) {
        instance.set_global_soft(name, value, factor);
    });
    return 0;
}

int segment_state(lua_State* L) {
    StateMachineInstance& instance = self(L, "segment_state");
    const animation::State* state = instance.segment_state(segment_of(instance, L, 2));
    push_name(L, state ? state->name() : kvl::idstring());
    return 1;
}

int segment_state_object(lua_State* L) {
    StateMachineInstance& instance = self(L, "segment_state_object");
    if (animation::State* state = instance.segment_state(segment_of(instance, L, 2)))
        state->push(L);
    else
        lua_pushnil(L);
    return 1;
}

int segment_real_time(lua_State* L) {
    StateMachineInstance& instance = self(L, "segment_real_time");
    lua_pushnumber(L, instance.segment_real_time(segment_of(instance, L, 2)));
    return 1;
}

int segment_relative_time(lua_State* L) {
    StateMachineInstance& instance = self(L, "segment_relative_time");
    lua_pushnumber(L, instance.segment_relative_time(segment_of(instance, L, 2)));
    return 1;
}

int segment_muted(lua_State* L) {
    StateMachineInstance& instance = self(L, "segment_muted");
    lua_pushboolean(L, instance.segment_muted(segment_of(instance, L, 2)));
    return 1;
}

int stop_segment(lua_State* L) {
    StateMachineInstance& instance = self(L, "stop_segment");
    instance.stop_segment(segment_of(instance, L, 2));
    return 0;
}

int is_playing(lua_State* L) {
    StateMachineInstance& instance = self(L, "is_playing");
    const animation::State* state =
        instance.state_machine()->find_state(instance, kvl::script::idstring_argument(L, 2), true);
    lua_pushboolean(L, state != nullptr && !state->segments().empty() &&
                           instance.segment_state(state->segments().front()) == state);
    return 1;
}

int state_in_group(lua_State* L) {
    StateMachineInstance& instance = self(L, "state_in_group");
    const kvl::idstring name = kvl::script::idstring_argument(L, 2);
    const animation::State* state = instance.state_machine()->find_state(name);
    if (state == nullptr)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "state",
                                 "State not found '" + name.to_string() + "' in machine '" +
                                     instance.state_machine()->name().to_string() + "'");
    const std::string& path = kvl::script::string_argument(L, 3);
    std::vector<kvl::idstring> query;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            query.push_back(kvl::idstring::from_string(path.substr(start, end - start)));
        start = end + 1;
    }
    const std::vector<kvl::idstring>& group = state->group();
    lua_pushboolean(L, group.size() >= query.size() && std::equal(query.begin(), query.end(), group.begin()));
    return 1;
}

int set_modifier_blend(lua_State* L) {
    self(L, "set_modifier_blend")
        .set_modifier_blend(kvl::script::idstring_argument(L, 2), finite(L, 3, "set_modifier_blend"));
    return 0;
}

int set_callback_object(lua_State* L) {
    self(L, "set_callback_object").set_callback_object(kvl::ScriptRef(L, 2));
    return 0;
}

int set_animation_time_all_segments(lua_State* L) {
    self(L, "set_animation_time_all_segments")
        .set_animation_time_all_segments(finite(L, 2, "set_animation_time_all_segments"));
    return 0;
}

int enabled_modifiers(lua_State* L) {
    const std::vector<kvl::idstring> names = self(L, "enabled_modifiers").enabled_modifiers();
    lua_createtable(L, static_cast<int>(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        push_name(L, names[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

} // namespace state_machine_instance_script

void animation::StateMachineInstance::register_script_methods(
    kvl::script::ClassBinding<StateMachineInstance>& binding) {
    namespace s = state_machine_instance_script;
    binding.method<&StateMachineInstance::play>("play");
    binding.method<&StateMachineInstance::play_redirect>("play_redirect");
    binding.function("play_raw", kvl::lua_guarded<s::play_raw>);
    binding.function("set_speed", kvl::lua_guarded<s::set_speed>);
    binding.function("set_speed_soft", kvl::lua_guarded<s::set_speed_soft>);
    binding.method<&StateMachineInstance::get_speed>("get_speed");
    binding.function("set_parameter", kvl::lua_guarded<s::set_parameter>);
    binding.function("set_parameter_soft", kvl::lua_guarded<s::set_parameter_soft>);
    binding.method<&StateMachineInstance::get_parameter>("get_parameter");
    binding.function("set_global", kvl::lua_guarded<s::set_global>);
    binding.function("set_global_soft", kvl::lua_guarded<s::set_global_soft>);
    binding.method<&StateMachineInstance::get_global>("get_global");
    binding.function("segment_state", kvl::lua_guarded<s::segment_state>);
    binding.function("segment_state_object", kvl::lua_guarded<s::segment_state_object>);
    binding.function("segment_real_time", kvl::lua_guarded<s::segment_real_time>);
    binding.function("segment_relative_time", kvl::lua_guarded<s::segment_relative_time>);
    binding.function("segment_muted", kvl::lua_guarded<s::segment_muted>);
    binding.function("stop_segment", kvl::lua_guarded<s::stop_segment>);
    binding.function("is_playing", kvl::lua_guarded<s::is_playing>);
    binding.function("state_in_group", kvl::lua_guarded<s::state_in_group>);
    binding.method<&StateMachineInstance::force_modifier>("force_modifier");
    binding.method<&StateMachineInstance::forbid_modifier>("forbid_modifier");
    binding.method<&StateMachineInstance::allow_modifier>("allow_modifier");
    binding.method<&StateMachineInstance::get_modifier>("get_modifier");
    binding.function("set_modifier_blend", kvl::lua_guarded<s::set_modifier_blend>);
    binding.method<&StateMachineInstance::reset>("reset");
    binding.property<&StateMachineInstance::enabled>("enabled");
    binding.property_writer<&StateMachineInstance::set_enabled>("set_enabled");
    binding.function("set_callback_object", kvl::lua_guarded<s::set_callback_object>);
    binding.method<&StateMachineInstance::disable_blocking>("disable_blocking");
    binding.method<&StateMachineInstance::disable_exit_keys>("disable_exit_keys");
    binding.method<&StateMachineInstance::state_machine>("state_machine");
    binding.function("set_animation_time_all_segments", kvl::lua_guarded<s::set_animation_time_all_segments>);
    binding.property<&StateMachineInstance::state_machine>("config");
    binding.property_function("enabled_modifiers", kvl::lua_guarded<s::enabled_modifiers>);
    binding.property<&StateMachineInstance::root_blending>("root_blending");
    binding.property_writer<&StateMachineInstance::set_root_blending>("set_root_blending");
    binding.method<&StateMachineInstance::instant_blending>("instant_blending");
    binding.method<&StateMachineInstance::set_instant_blending>("set_instant_blending");
    binding.method<&StateMachineInstance::state_name_to_index>("state_name_to_index");
    binding.method<&StateMachineInstance::index_to_state_name>("index_to_state_name");
}
