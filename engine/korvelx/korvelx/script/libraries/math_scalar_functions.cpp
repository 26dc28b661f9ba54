// The "math" functions on plain numbers: degree trigonometry, rounding, the
// random numbers and number formatting.
#include "korvelx/script/libraries/crypt_random.h"
#include "korvelx/script/libraries/math_functions.h"
#include "korvelx/script/libraries/script_random.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/binding/convert.h"

#include <algorithm>
#include <cmath>
#include <ios>
#include <sstream>
#include <string>

namespace kvl::script::math_functions {

namespace {

using values::DEGREES_TO_RADIANS;
using values::number_argument;
using values::RADIANS_TO_DEGREES;

// Past this many digits after the point a float's fixed form has only zeros,
// and the stream would reserve room for every digit on the stack.
constexpr lua_Integer MAX_FORMAT_DIGITS = 149;

} // namespace

int acos(lua_State* L) { return push_number(L, std::acos(std::clamp(number_argument(L, 1), -1.0f, 1.0f)) * RADIANS_TO_DEGREES); }
int asin(lua_State* L) { return push_number(L, std::asin(std::clamp(number_argument(L, 1), -1.0f, 1.0f)) * RADIANS_TO_DEGREES); }
int atan(lua_State* L) { return push_number(L, std::atan2(number_argument(L, 1), 1.0f) * RADIANS_TO_DEGREES); }
int atan2(lua_State* L) { return push_number(L, std::atan2(number_argument(L, 1), number_argument(L, 2)) * RADIANS_TO_DEGREES); }
int cos(lua_State* L) { return push_number(L, std::cos(number_argument(L, 1) * DEGREES_TO_RADIANS)); }
int sin(lua_State* L) { return push_number(L, std::sin(number_argument(L, 1) * DEGREES_TO_RADIANS)); }
int tan(lua_State* L) { return push_number(L, std::tan(number_argument(L, 1) * DEGREES_TO_RADIANS)); }

int round(lua_State* L) { return push_number(L, std::floor(number_argument(L, 1) + 0.5f)); }

int sign(lua_State* L) {
    const float x = number_argument(L, 1);
    return push_number(L, x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f);
}

// The upper bound is tested first, so it wins when the bounds cross.
int clamp(lua_State* L) {
    const float x = number_argument(L, 1);
    const float lo = number_argument(L, 2);
    const float hi = number_argument(L, 3);
    return push_number(L, x > hi ? hi : x < lo ? lo : x);
}

// An empty interval (m > n) is no error: the formula's value is returned.
int random(lua_State* L) {
    const int arguments = lua_gettop(L);
    if (arguments == 0) {
        lua_pushnumber(L, static_cast<lua_Number>(script_random_unit()));
        return 1;
    }
    if (arguments == 1) {
        const long double m = static_cast<long double>(lua_tointeger(L, 1));
        lua_pushnumber(L, static_cast<lua_Number>(std::floor(m * script_random_unit() + 1.0L)));
        return 1;
    }
    const long double m = static_cast<long double>(lua_tointeger(L, 1));
    const long double n = static_cast<long double>(lua_tointeger(L, 2));
    lua_pushnumber(L, static_cast<lua_Number>(std::floor((n - m + 1.0L) * script_random_unit() + m)));
    return 1;
}

int randomseed(lua_State* L) {
    if (lua_gettop(L) == 0)
        set_script_random_state(crypt_random());
    else
        set_script_random_state(static_cast<uint32_t>(lua_tointeger(L, 1)));
    return 0;
}

// Divided by 2^32 - 1, so the result may be exactly 1.
int cryptrand(lua_State* L) {
    return push_number(L, static_cast<float>(static_cast<double>(crypt_random()) * 2.3283064370807974e-10));
}

// Fixed notation with the point always shown: 2 with 0 digits is "2.".
int format_float(lua_State* L) {
    const float x = number_argument(L, 1);
    const lua_Integer digits = lua_tointeger(L, 2);
    std::ostringstream out;
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.setf(std::ios::showpoint);
    out.precision(static_cast<std::streamsize>(std::min(digits, MAX_FORMAT_DIGITS)));
    out << x;
    const std::string text = out.str();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

} // namespace kvl::script::math_functions
