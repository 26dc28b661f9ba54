#include "korvelx/script/libraries/utf8_library.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/text/utf8.h"

#include "lauxlib.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

namespace kvl::script {

namespace {

// Malformed text throws the decoder's error, which ends the script call.
std::u16string units_argument(lua_State* L, int index) { return utf8_to_wide(string_argument(L, index)); }

// The integer at index, fallback when it is absent or nil; any other value is
// read as lua_tointeger reads it (0 for what is no number).
lua_Integer optional_integer_argument(lua_State* L, int index, lua_Integer fallback) {
    return lua_isnoneornil(L, index) ? fallback : lua_tointeger(L, index);
}

void push_units(lua_State* L, const std::u16string& units) {
    const std::string text = wide_to_utf8(units.c_str());
    lua_pushlstring(L, text.data(), text.size());
}

// Positions outside the text give no result; negative ones are not counted
// from the end.
int byte(lua_State* L) {
    const std::u16string units = units_argument(L, 1);
    const lua_Integer n = static_cast<lua_Integer>(units.size());
    const lua_Integer i = optional_integer_argument(L, 2, 1);
    const lua_Integer j = optional_integer_argument(L, 3, i);
    const lua_Integer first = std::max<lua_Integer>(i, 1);
    const lua_Integer last = std::min(j, n);
    if (first > last)
        return 0;
    const lua_Integer count = last - first + 1;
    // One result per unit: a long range must not write past the stack.
    if (count > INT_MAX || !lua_checkstack(L, static_cast<int>(count)))
        throw LuaRuntimeError("[Lua] utf8.byte: too many results (" + std::to_string(count) + ")");
    for (lua_Integer p = first; p <= last; ++p)
        lua_pushnumber(L, static_cast<lua_Number>(units[static_cast<size_t>(p - 1)]));
    return static_cast<int>(count);
}

int character(lua_State* L) {
    const int count = lua_gettop(L);
    std::u16string units;
    units.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i)
        units.push_back(static_cast<char16_t>(lua_tointeger(L, i) & 0xFFFF));
    // The encoder stops at a zero unit, so the text ends there.
    push_units(L, units);
    return 1;
}

int len(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(units_argument(L, 1).size()));
    return 1;
}

int reverse(lua_State* L) {
    std::u16string units = units_argument(L, 1);
    std::reverse(units.begin(), units.end());
    push_units(L, units);
    return 1;
}

int sub(lua_State* L) {
    const std::u16string units = units_argument(L, 1);
    const lua_Integer n = static_cast<lua_Integer>(units.size());
    lua_Integer i = lua_tointeger(L, 2);
    lua_Integer j = optional_integer_argument(L, 3, -1);
    if (i < 0)
        i += n + 1;
    if (j < 0)
        j += n + 1;
    i = std::max<lua_Integer>(i, 1);
    j = std::min(j, n);
    if (i > n || j < i) {
        lua_pushliteral(L, "");
        return 1;
    }
    push_units(L, units.substr(static_cast<size_t>(i - 1), static_cast<size_t>(j - i + 1)));
    return 1;
}

int characters(lua_State* L) {
    const std::u16string units = units_argument(L, 1);
    lua_createtable(L, static_cast<int>(std::min<size_t>(units.size(), INT_MAX)), 0);
    for (size_t k = 0; k < units.size(); ++k) {
        push_units(L, units.substr(k, 1));
        lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    return 1;
}

// Works on the bytes without decoding; a negative limit keeps nothing.
int truncate_max_bytes(lua_State* L) {
    const std::string& text = string_argument(L, 1);
    const lua_Integer limit = std::clamp<lua_Integer>(lua_tointeger(L, 2), 0, INT_MAX);
    const std::string cut = truncate_utf8(text, static_cast<int>(limit));
    // The result ends at a zero byte.
    lua_pushstring(L, cut.c_str());
    return 1;
}

} // namespace

void register_utf8_library(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"byte", lua_guarded<byte>},
        {"char", lua_guarded<character>},
        {"len", lua_guarded<len>},
        {"reverse", lua_guarded<reverse>},
        {"sub", lua_guarded<sub>},
        {"characters", lua_guarded<characters>},
        {"truncate_max_bytes", lua_guarded<truncate_max_bytes>},
    };
    lua_createtable(L, 0, static_cast<int>(std::size(functions)));
    for (const luaL_Reg& entry : functions) {
        lua_pushcfunction(L, entry.func);
        lua_setfield(L, -2, entry.name);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, "utf8");
}

} // namespace kvl::script
