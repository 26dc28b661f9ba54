// "World" methods that start, steer, query and stop physical effects. An
// effect argument is an id when it is a number and a name otherwise.
#include "physics/physiceffects/physic_effect_script.h"

#include "physics/bodies/body.h"
#include "physics/physiceffects/physic_effect_manager_interface.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/vector3_script.h"

#include "lauxlib.h"

#include <cmath>
#include <string>

namespace {
namespace physic_effect_stubs {

// The world's manager; a world without one (never in a running game) is a
// script error naming the call.
PhysicEffectManagerInterface& manager(lua_State* L, const char* method) {
    World& world = *kvl::script::stub_object<World>(L, method);
    PhysicEffectManagerInterface* effects = world.physic_effect_manager();
    if (!effects)
        luaL_error(L, "%s: the world has no physical effects", method);
    return *effects;
}

// A whole effect id from a number within int32.
int32_t effect_id(lua_State* L, int index, const char* method) {
    const lua_Number number = lua_tonumber(L, index);
    if (!(number >= -2147483648.0 && number <= 2147483647.0))
        luaL_error(L, "%s: an effect id must be a finite number", method);
    return static_cast<int32_t>(number);
}

// The effect's name at index: effects are found by interned names, so a name
// of 65536 bytes or more is refused naming the call.
std::string effect_name(lua_State* L, int index, const char* method) {
    return kvl::script::name_argument(L, index, (std::string("World:") + method).c_str(), "effect").to_string();
}

// A finite vector at the index; anything else is a script error.
kvl::Vector3 vector_argument(lua_State* L, int index, const char* method, const char* what) {
    kvl::ScriptVector3 v;
    if (!kvl::script::value_copy(L, index, v))
        luaL_error(L, "%s: the %s must be a vector", method, what);
    if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)))
        luaL_error(L, "%s: the %s must be finite", method, what);
    return v;
}

// play_physic_effect(name, target, [function], parameter values...): the id, -1 for an unknown name.
int play_physic_effect(lua_State* L) {
    PhysicEffectManagerInterface& effects = manager(L, "play_physic_effect");
    const std::string name = luaL_checkstring(L, 2);
    const int top = lua_gettop(L);
    if (top < 3)
        return luaL_error(L, "play_physic_effect: the target must be a unit, an object, a body or a vector");
    lua_pushinteger(L, effects.play(name, L, 3, 4, top));
    return 1;
}

int stop_physic_effect(lua_State* L) {
    PhysicEffectManagerInterface& effects = manager(L, "stop_physic_effect");
    if (lua_type(L, 2) == LUA_TNUMBER)
        effects.stop(effect_id(L, 2, "stop_physic_effect"));
    else if (lua_type(L, 2) == LUA_TSTRING)
        effects.stop(effect_name(L, 2, "stop_physic_effect"));
    return 0;
}

// is_playing_physic_effect(id), (name), (unit) or (unit, name).
int is_playing_physic_effect(lua_State* L) {
    PhysicEffectManagerInterface& effects = manager(L, "is_playing_physic_effect");
    bool playing = false;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        playing = effects.is_playing(effect_id(L, 2, "is_playing_physic_effect"));
    } else if (lua_type(L, 2) == LUA_TSTRING) {
        playing = effects.is_playing(effect_name(L, 2, "is_playing_physic_effect"));
    } else if (Unit* unit = kvl::script::reference_cast<Unit>(L, 2)) {
        playing = lua_type(L, 3) == LUA_TSTRING
                      ? effects.is_playing(unit, effect_name(L, 3, "is_playing_physic_effect"))
                                                : effects.is_playing(unit);
    }
    lua_pushboolean(L, playing);
    return 1;
}

int in_physic_effect(lua_State* L) {
    PhysicEffectManagerInterface& effects = manager(L, "in_physic_effect");
    const kvl::Vector3 position = vector_argument(L, 3, "in_physic_effect", "position");
    bool inside = false;
    if (lua_type(L, 2) == LUA_TNUMBER)
        inside = effects.in_effect(effect_id(L, 2, "in_physic_effect"), position);
    else if (lua_type(L, 2) == LUA_TSTRING)
        inside = effects.in_effect(std::string(lua_tostring(L, 2)), position);
    lua_pushboolean(L, inside);
    return 1;
}

// set_physic_effect_parameter(effect, number 1 to 5, value) or (effect, number, body, flag, [offset]).
int set_physic_effect_parameter(lua_State* L) {
    const char* method = "set_physic_effect_parameter";
    PhysicEffectManagerInterface& effects = manager(L, method);
    const lua_Number number = luaL_checknumber(L, 3);
    // Five parameters reach the expressions (param1 to param5): a sixth is refused.
    if (!(number >= 1 && number <= 5) || number != std::floor(number))
        return luaL_error(L, "%s: the parameter number must be a whole number from 1 to 5", method);
    const int32_t index = static_cast<int32_t>(number) - 1;
    const int top = lua_gettop(L);
    const bool by_id = lua_type(L, 2) == LUA_TNUMBER;
    if (!by_id && lua_type(L, 2) != LUA_TSTRING)
        return 0;
    if (top == 4) {
        if (lua_type(L, 4) == LUA_TNUMBER && !std::isfinite(lua_tonumber(L, 4)))
            return luaL_error(L, "%s: the value must be finite", method);
        if (kvl::script::is_value<kvl::ScriptVector3>(L, 4))
            vector_argument(L, 4, method, "value");
        if (by_id)
            effects.set_parameter(effect_id(L, 2, method), index, L, 4);
        else
            effects.set_parameter(std::string(lua_tostring(L, 2)), index, L, 4);
    } else if (top >= 5) {
        ps3_name_collision::Body* body = kvl::script::reference_cast<ps3_name_collision::Body>(L, 4);
        if (!body)
            return luaL_error(L, "%s: a flag and an offset follow a body", method);
        const bool flag = lua_toboolean(L, 5) != 0;
        const kvl::Vector3 offset = top >= 6 ? vector_argument(L, 6, method, "offset") : kvl::Vector3();
        if (by_id)
            effects.set_parameter(effect_id(L, 2, method), index, body, flag, offset);
        else
            effects.set_parameter(std::string(lua_tostring(L, 2)), index, body, flag, offset);
    }
    return 0;
}

int physic_effect_command(lua_State* L) {
    PhysicEffectManagerInterface& effects = manager(L, "physic_effect_command");
    const std::string text = lua_type(L, 3) == LUA_TSTRING ? lua_tostring(L, 3) : "";
    const int top = lua_gettop(L);
    PhysicEffectResults results;
    if (lua_type(L, 2) == LUA_TNUMBER)
        results = effects.command(effect_id(L, 2, "physic_effect_command"), text, L, 4, top);
    else
        results = effects.command(
            lua_type(L, 2) == LUA_TSTRING ? effect_name(L, 2, "physic_effect_command") : std::string(), text, L, 4,
            top);
    if (results.last < results.first)
        return 0;
    for (int i = results.first; i <= results.last; ++i)
        lua_pushvalue(L, i);
    return results.last - results.first + 1;
}

int set_physic_effect_point_of_culling(lua_State* L) {
    PhysicEffectManagerInterface& effects = manager(L, "set_physic_effect_point_of_culling");
    effects.set_point_of_culling(vector_argument(L, 2, "set_physic_effect_point_of_culling", "position"));
    return 0;
}

int unset_physic_effect_point_of_culling(lua_State* L) {
    manager(L, "unset_physic_effect_point_of_culling").unset_point_of_culling();
    return 0;
}

int physic_effect_point_of_culling(lua_State* L) {
    kvl::ScriptVector3::push_value(L, manager(L, "physic_effect_point_of_culling").point_of_culling());
    return 1;
}

} // namespace physic_effect_stubs
} // namespace

void register_physic_effect_methods(kvl::script::ClassBinding<World>& binding) {
    using namespace physic_effect_stubs;
    binding.function("play_physic_effect", kvl::lua_guarded<play_physic_effect>);
    binding.function("stop_physic_effect", kvl::lua_guarded<stop_physic_effect>);
    binding.function("is_playing_physic_effect", kvl::lua_guarded<is_playing_physic_effect>);
    binding.function("in_physic_effect", kvl::lua_guarded<in_physic_effect>);
    binding.function("set_physic_effect_parameter", kvl::lua_guarded<set_physic_effect_parameter>);
    binding.function("physic_effect_command", kvl::lua_guarded<physic_effect_command>);
    binding.function("set_physic_effect_point_of_culling", kvl::lua_guarded<set_physic_effect_point_of_culling>);
    binding.function("unset_physic_effect_point_of_culling", kvl::lua_guarded<unset_physic_effect_point_of_culling>);
    binding.function("physic_effect_point_of_culling", kvl::lua_guarded<physic_effect_point_of_culling>);
}
