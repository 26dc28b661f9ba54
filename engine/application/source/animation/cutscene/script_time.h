#pragma once
// Times that scripts hand to cut scenes and the cutter must be finite: a NaN
// or infinite time would poison the clock and every sample after it.
#include "korvelx/utility/error.h"

#include "lua.h"

#include <cmath>
#include <string>

namespace animation {

inline float script_time(lua_State* L, int index) {
    const auto t = static_cast<float>(lua_tonumber(L, index));
    if (!std::isfinite(t))
        kvl::throw_check_failure("engine/application/source/animation/cutscene", __LINE__, "std::isfinite(t)",
                                 "Time argument " + std::to_string(index) + " is not a finite number.");
    return t;
}

} // namespace animation
