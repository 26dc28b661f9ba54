#include "platform/system/clock.h"

#include <time.h>

namespace platform {

bool monotonic_ticks(int64_t* ticks) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *ticks = static_cast<int64_t>(ts.tv_sec) * kMonotonicTicksPerSecond + ts.tv_nsec;
    return true;
}

} // namespace platform
