#pragma once
// Claims, per machine, one core for pinned clock reads: each engine process takes the
// first core whose lock "Global\KorvelTimerAffinity_<core>" nobody holds, and keeps it
// for its life. When every core is taken the first processor is shared.
#include "korvelx/utility/threads/processor_info.h"
#include "platform/files/lock_file.h"

#include <memory>
#include <string>

namespace kvl {

class TimerCoreClaim {
public:
    // An empty lock folder means the platform's default.
    explicit TimerCoreClaim(const ProcessorInfo& info, const std::string& lock_folder = {});

    const AffinityMask& mask() const { return _mask; }
    // The claimed core's index, or -1 when none could be claimed.
    int core() const { return _core; }

private:
    std::unique_ptr<platform::LockFile> _lock;
    AffinityMask _mask;
    int _core = -1;
};

std::string timer_core_lock_name(int core);

} // namespace kvl
