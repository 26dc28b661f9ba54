#pragma once
#include <chrono>

namespace kvl {

// Seconds from start until now, on the steady clock.
inline float seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

} // namespace kvl
