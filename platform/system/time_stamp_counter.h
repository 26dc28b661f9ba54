#pragma once
// The processor's time-stamp counter: one instruction, cheap enough to stamp every
// profiler event. Not comparable across cores on every machine.
#include <cstdint>
#include <x86intrin.h>

namespace platform {

inline int64_t read_time_stamp_counter() { return static_cast<int64_t>(__rdtsc()); }

} // namespace platform
