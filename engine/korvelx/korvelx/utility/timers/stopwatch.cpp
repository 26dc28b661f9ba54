#include "korvelx/utility/timers/stopwatch.h"

#include "korvelx/utility/threads/clock.h"
#include "platform/system/clock.h"

namespace kvl {

Stopwatch::Stopwatch() {
    query_performance_frequency(&_frequency);
    query_performance_counter(&_start);
    query_performance_counter(&_current);
}

int64_t* Stopwatch::now(int64_t* slot) const {
    query_performance_counter(slot);
    return slot;
}

ScopedTimeAccumulator::ScopedTimeAccumulator(float* target) : _target(target) {
    platform::monotonic_ticks(&_start);
}

ScopedTimeAccumulator::~ScopedTimeAccumulator() {
    int64_t end = _start;
    platform::monotonic_ticks(&end);
    *_target += static_cast<float>(static_cast<double>(end - _start) /
                                   static_cast<double>(platform::kMonotonicTicksPerSecond));
}

} // namespace kvl
