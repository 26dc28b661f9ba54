#pragma once
// Numbers a script hands to the engine are checked at the door: a NaN, an
// infinity or a value outside the method's range would otherwise reach a
// body, a clock or a camera and spread from there. A refused number, like
// any argument a method refuses (a name too long, a file name of the wrong
// kind), is a Lua error naming the call, the argument and the value, so the
// script-error path reports it with the script's stack.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>
#include <string>

namespace kvl::script {

// Raises "[Lua] <call> argument <index> (<what>) needs <rule>, got <value>"
// as a Lua error. call names the class and method ("Body:push"); what, the
// argument's meaning, may be null.
[[noreturn]] void refuse_argument(lua_State* L, const char* call, int index, const char* what, const char* rule,
                                  const std::string& value);
// The name at index for call (a string, or a number's text; anything else is
// the empty name): names are interned for good, each within one page of the
// symbol table, so one of 65536 bytes or more is refused.
idstring name_argument(lua_State* L, int index, const char* call, const char* what);
// The value at index as a refusal shows it: a number, a string quoted (its
// first 40 bytes), else its type's name.
std::string argument_text(lua_State* L, int index);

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
// The number at index as an integer, its fraction dropped (as the scripts'
// own conversion does); it must be finite and within an int32_t's range.
// Anything but a number reads as 0, as lua_tonumber gives.
int32_t integer_number(lua_State* L, int index, const char* call, const char* what);
// The same for a value read from argument's table (a field or an entry).
int32_t checked_integer(lua_State* L, double value, int argument, const char* call, const char* what);
// The Vector3 at index; every component must be finite.
Vector3 finite_vector(lua_State* L, int index, const char* call, const char* what);
// The Rotation at index; every component must be finite.
GQuat finite_rotation(lua_State* L, int index, const char* call, const char* what);

// The engine's work for call; a refusal of its own (an ErrorWithCStack: a
// file or entry that does not open, text that does not parse, data of the
// wrong kind) is the script's mistake in argument index and becomes a Lua
// error naming the call, value showing that argument. Memory running out
// stays the engine's.
template <class Work>
auto refused_as(lua_State* L, const char* call, int index, const char* what, const char* rule,
                const std::string& value, Work work) {
    bool refused = false;
    try {
        return work();
    } catch (const OOMException&) {
        throw;
    } catch (const ErrorWithCStack&) {
        refused = true;
    }
    // Raised outside the handler, so the engine exception is finished with.
    if (refused)
        refuse_argument(L, call, index, what, rule, value);
    __builtin_unreachable();
}

} // namespace kvl::script
