#pragma once
// The performance counter the collector pacing measures its budget with. A
// stand-in owned by the script layer until the engine clock is part of the core;
// tests give the pacing their own counter.
#include <cstdint>

namespace kvl::script_host {

class PerformanceCounter {
public:
    virtual ~PerformanceCounter() = default;
    virtual int64_t now() = 0;
    virtual int64_t frequency() = 0;
};

// The monotonic clock in nanoseconds.
PerformanceCounter& system_performance_counter();

} // namespace kvl::script_host
