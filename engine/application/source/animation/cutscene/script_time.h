#pragma once
// Times that scripts hand to cut scenes and the cutter must be finite: a NaN
// or infinite time would poison the clock and every sample after it.
#include "korvelx/script/binding/number_arguments.h"

#include "lua.h"

namespace animation {

// call names the class and method ("CutScene:set_time").
inline float script_time(lua_State* L, int index, const char* call) {
    return kvl::script::finite_number(L, index, call, "time");
}

} // namespace animation
