#pragma once
// The engine's additions to the standard table "math": trigonometry in
// degrees, rounding, sign and clamping, vector helpers, stepping towards a
// target, random numbers from the engine's generators, random rotations,
// number formatting, text-to-vector parsing and a finiteness test. The
// standard functions not replaced here stay as Lua defines them.
#include "lua.h"

namespace kvl::script {

// Adds the functions to "math" (created when the standard libraries are not
// open) and sets the script random state to a fresh crypt random value. The
// value classes must be bound first. The stack is left as it was.
void register_math_library(lua_State* L);

} // namespace kvl::script
