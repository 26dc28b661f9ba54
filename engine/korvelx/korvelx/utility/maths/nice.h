#pragma once
// The finite test that guards physics, animation, sound and units against
// infinite and NaN inputs. Overloads for the value types live with them.
#include <cmath>

namespace kvl {

inline bool nice(float value) { return std::isfinite(value) && !std::isnan(value); }

} // namespace kvl
