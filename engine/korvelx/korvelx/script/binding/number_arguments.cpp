#include "korvelx/script/binding/number_arguments.h"

#include "korvelx/collections/symboltable.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/maths/nice.h"

#include "lauxlib.h"

#include <cmath>
#include <cstdio>

namespace kvl::script {

namespace {

std::string number_text(double value) {
    // 0/0 in a script is a NaN with its sign set: both read "nan".
    if (std::isnan(value))
        return "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string vector_text(float x, float y, float z) {
    return "(" + number_text(x) + ", " + number_text(y) + ", " + number_text(z) + ")";
}

} // namespace

void refuse_argument(lua_State* L, const char* call, int index, const char* what, const char* rule,
                     const std::string& value) {
    const std::string named = what ? std::string(" (") + what + ")" : std::string();
    const std::string text =
        std::string("[Lua] ") + call + " argument " + std::to_string(index) + named + " needs " + rule + ", got " + value;
    // A Lua error rather than an engine exception: the reporter adds the
    // script's stack, and a script that catches it reads this text alone.
    lua_pushlstring(L, text.data(), text.size());
    lua_error(L);
    __builtin_unreachable();
}

std::string argument_text(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNUMBER:
        return number_text(static_cast<float>(lua_tonumber(L, index)));
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return length > 40 ? "\"" + std::string(text, 40) + "...\" (" + std::to_string(length) + " bytes)"
                           : "\"" + std::string(text, length) + "\"";
    }
    default:
        return luaL_typename(L, index);
    }
}

idstring name_argument(lua_State* L, int index, const char* call, const char* what) {
    if (!lua_isstring(L, index))
        return idstring();
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    if (length >= static_cast<size_t>(SymbolTable::BUFFER_SIZE))
        refuse_argument(L, call, index, what, "fewer than 65536 bytes", std::to_string(length) + " bytes");
    return idstring(text);
}

float finite_number(lua_State* L, int index, const char* call, const char* what) {
    const auto value = static_cast<float>(lua_tonumber(L, index));
    if (!nice(value))
        refuse_argument(L, call, index, what, "finite numbers", number_text(value));
    return value;
}

float number_at_least(lua_State* L, int index, const char* call, const char* what, float low) {
    return checked_at_least(L, static_cast<float>(lua_tonumber(L, index)), index, call, what, low);
}

float checked_at_least(lua_State* L, float value, int argument, const char* call, const char* what, float low) {
    if (!nice(value) || value < low)
        refuse_argument(L, call, argument, what, ("a finite number of at least " + number_text(low)).c_str(),
                        number_text(value));
    return value;
}

float number_in_range(lua_State* L, int index, const char* call, const char* what, float low, float high) {
    const auto value = static_cast<float>(lua_tonumber(L, index));
    if (!nice(value) || value < low || value > high)
        refuse_argument(L, call, index, what,
                        ("a finite number from " + number_text(low) + " to " + number_text(high)).c_str(),
                        number_text(value));
    return value;
}

float number_above(lua_State* L, int index, const char* call, const char* what, float low) {
    const auto value = static_cast<float>(lua_tonumber(L, index));
    if (!nice(value) || !(value > low))
        refuse_argument(L, call, index, what, ("a finite number above " + number_text(low)).c_str(),
                        number_text(value));
    return value;
}

int32_t integer_number(lua_State* L, int index, const char* call, const char* what) {
    return checked_integer(L, lua_tonumber(L, index), index, call, what);
}

int32_t checked_integer(lua_State* L, double value, int argument, const char* call, const char* what) {
    // Converting a NaN, an infinity or a number beyond the type's range to an
    // integer is undefined: the check comes first.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        refuse_argument(L, call, argument, what, "a finite number from -2147483648 to 2147483647",
                        number_text(value));
    return static_cast<int32_t>(value);
}

Vector3 finite_vector(lua_State* L, int index, const char* call, const char* what) {
    const Vector3 value = values::value_copy_of<ScriptVector3>(L, index);
    if (!nice(value))
        refuse_argument(L, call, index, what, "finite numbers", "Vector3" + vector_text(value.x, value.y, value.z));
    return value;
}

GQuat finite_rotation(lua_State* L, int index, const char* call, const char* what) {
    const GQuat value = values::value_copy_of<ScriptGQuat>(L, index);
    if (!nice(value.x) || !nice(value.y) || !nice(value.z) || !nice(value.w))
        refuse_argument(L, call, index, what, "finite numbers",
                        "Rotation(" + number_text(value.x) + ", " + number_text(value.y) + ", " +
                            number_text(value.z) + ", " + number_text(value.w) + ")");
    return value;
}

} // namespace kvl::script
