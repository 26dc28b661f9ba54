#include "korvelx/utility/threads/timer_core.h"

#include <cstdio>

namespace kvl {

std::string timer_core_lock_name(int core) {
    char name[64];
    std::snprintf(name, sizeof name, "Global\\KorvelTimerAffinity_%d", core);
    return name;
}

TimerCoreClaim::TimerCoreClaim(const ProcessorInfo& info, const std::string& lock_folder) {
    for (size_t i = 0; i < info.core_count(); ++i) {
        const ProcessorCore& core = info.core(i);
        if (core.logical_processors.empty())
            continue;
        _lock = platform::LockFile::try_claim(timer_core_lock_name(static_cast<int>(i)), lock_folder);
        if (!_lock)
            continue;
        _mask = info.logical_processor(core.logical_processors.front()).affinity_mask;
        _core = static_cast<int>(i);
        return;
    }
    // Nothing claimed: share the first processor of the process.
    const int first = info.process_affinity_mask().first();
    _mask = AffinityMask::of(first < 0 ? 0 : first);
}

AffinityMask ProcessorInfo::timer_affinity_mask() const {
    static const TimerCoreClaim claim(*this);
    return claim.mask();
}

} // namespace kvl
