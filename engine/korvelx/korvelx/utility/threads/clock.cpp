#include "korvelx/utility/threads/clock.h"

#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/threads/processor_info.h"
#include "platform/system/clock.h"
#include "platform/threads/thread.h"

namespace kvl {

namespace {

const bool g_pinning = clock_pinning_from_setting(EngineConfig::get_string("qpc_set_affinity"));

template <class Read>
bool read_pinned(Read read) {
    if (!g_pinning)
        return read();
    const AffinityMask mask = ProcessorInfo::instance()->timer_affinity_mask();
    const platform::ThreadId self = platform::current_thread_id();
    AffinityMask previous;
    const bool restore = platform::get_thread_affinity(self, previous);
    platform::set_thread_affinity(self, mask);
    const bool result = read();
    if (restore)
        platform::set_thread_affinity(self, previous);
    return result;
}

} // namespace

bool clock_pinning_from_setting(const std::string& value) { return value == "true"; }

bool clock_pinning_enabled() { return g_pinning; }

bool query_performance_counter(int64_t* ticks) {
    return read_pinned([ticks] { return platform::monotonic_ticks(ticks); });
}

bool query_performance_frequency(int64_t* ticks_per_second) {
    return read_pinned([ticks_per_second] {
        *ticks_per_second = platform::kMonotonicTicksPerSecond;
        return true;
    });
}

} // namespace kvl
