// Copying values between interpreters: the program reset carries the global
// "Global" through a temporary interpreter this way.
#include "korvelx/script/interpreter.h"

#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/script/binding/script_value.h"

#include "lauxlib.h"

#include <memory>

namespace kvl {

namespace {

// A live script object pushes itself into the target when objects are asked
// for; a script value crosses as a copy made through its class's factory.
void copy_script_object(lua_State* from, lua_State* to, bool with_objects) {
    if (script::is_reference_userdata(from, -1)) {
        ScriptReferenceBase* object = with_objects ? script::resolve_handle(from, -1) : nullptr;
        if (object)
            object->push(to);
        else
            lua_pushnil(to);
        return;
    }
    const std::unique_ptr<ScriptValueBase> value(script::value_from_userdata(from, -1));
    if (value)
        value->push(to);
    else
        lua_pushnil(to);
}

} // namespace

void LuaInterpreter::copy_value(LuaInterpreter& target, int visited_reference, bool with_objects) {
    lua_State* from = _state;
    lua_State* to = target._state;
    luaL_checkstack(to, 2, "copy_value");
    switch (lua_type(from, -1)) {
    case LUA_TBOOLEAN:
        lua_pushboolean(to, lua_toboolean(from, -1));
        break;
    case LUA_TLIGHTUSERDATA:
        lua_pushlightuserdata(to, lua_touserdata(from, -1));
        break;
    case LUA_TNUMBER:
        lua_pushnumber(to, lua_tonumber(from, -1));
        break;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(from, -1, &length);
        lua_pushlstring(to, text, length);
        break;
    }
    case LUA_TTABLE:
        copy_table(target, visited_reference, with_objects);
        break;
    case LUA_TUSERDATA:
        copy_script_object(from, to, with_objects);
        break;
    default:
        // Functions, threads and nil.
        lua_pushnil(to);
        break;
    }
}

void LuaInterpreter::copy_table(LuaInterpreter& target, int visited_reference, bool with_objects) {
    lua_State* from = _state;
    lua_State* to = target._state;
    luaL_checkstack(from, 4, "copy_value");

    // A table met before is the copy made then: shared and cyclic tables stay so.
    lua_rawgeti(from, LUA_REGISTRYINDEX, visited_reference);
    lua_pushvalue(from, -2);
    lua_rawget(from, -2);
    if (lua_isnumber(from, -1)) {
        const int copy = static_cast<int>(lua_tointeger(from, -1));
        lua_pop(from, 2);
        lua_rawgeti(to, LUA_REGISTRYINDEX, copy);
        return;
    }
    lua_pop(from, 1);

    lua_newtable(to);
    lua_pushvalue(to, -1);
    const int copy = luaL_ref(to, LUA_REGISTRYINDEX);
    lua_pushvalue(from, -2);
    lua_pushinteger(from, copy);
    lua_rawset(from, -3);
    lua_pop(from, 1); // the visited table; the source is on top again

    lua_pushnil(from);
    while (lua_next(from, -2)) {
        lua_pushvalue(from, -2);
        copy_value(target, visited_reference, with_objects);
        lua_pop(from, 1);
        if (lua_isnil(to, -1)) {
            lua_pop(to, 1); // a key without a copy drops its pair
        } else {
            copy_value(target, visited_reference, with_objects);
            lua_rawset(to, -3);
        }
        lua_pop(from, 1); // the value; the key stays for lua_next
    }
}

void LuaInterpreter::transfer(LuaInterpreter& target, bool with_objects) {
    lua_State* from = _state;
    lua_State* to = target._state;
    lua_newtable(from);
    const int visited = luaL_ref(from, LUA_REGISTRYINDEX);
    copy_value(target, visited, with_objects);

    lua_rawgeti(from, LUA_REGISTRYINDEX, visited);
    lua_pushnil(from);
    while (lua_next(from, -2)) {
        luaL_unref(to, LUA_REGISTRYINDEX, static_cast<int>(lua_tointeger(from, -1)));
        lua_pop(from, 1);
    }
    lua_pop(from, 1);
    luaL_unref(from, LUA_REGISTRYINDEX, visited);
}

} // namespace kvl
