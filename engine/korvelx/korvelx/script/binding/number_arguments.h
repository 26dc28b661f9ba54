#pragma once
// Numbers a script hands to the engine are checked at the door: a NaN, an
// infinity or a value outside the method's range would otherwise reach a
// body, a clock or a camera and spread from there. A refused number is a Lua
// error naming the call, the argument and the value, so the script-error
// path reports it with the script's stack.
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <string>

namespace kvl::script {

// Raises "[Lua] <call> argument <index> (<what>) needs <rule>, got <value>"
// as a Lua error. call names the class and method ("Body:push"); what, the
// argument's meaning, may be null.
[[noreturn]] void refuse_argument(lua_State* L, const char* call, int index, const char* what, const char* rule,
                                  const std::string& value);

// The number at index; it must be finite.
float finite_number(lua_State* L, int index, const char* call, const char* what);
// The number at index; it must be finite and at least low.
float number_at_least(lua_State* L, int index, const char* call, const char* what, float low);
// The same for a value read from argument's table (a field or an entry).
float checked_at_least(lua_State* L, float value, int argument, const char* call, const char* what, float low);
// The number at index; it must be finite and within [low, high].
float number_in_range(lua_State* L, int index, const char* call, const char* what, float low, float high);
// The number at index; it must be finite and above low.
float number_above(lua_State* L, int index, const char* call, const char* what, float low);
// The Vector3 at index; every component must be finite.
Vector3 finite_vector(lua_State* L, int index, const char* call, const char* what);
// The Rotation at index; every component must be finite.
GQuat finite_rotation(lua_State* L, int index, const char* call, const char* what);

} // namespace kvl::script
