#pragma once
// Builds a thread's frame of profiler events with chosen times, for the report tests.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/profiler/profiler_thread_context.h"

#include <cstdint>
#include <vector>

namespace kvl_test {

// Counter ticks are nanoseconds.
constexpr int64_t kMs = 1000000;

class SyntheticFrame {
public:
    // Opens a call at time t; returns its index.
    int32_t start(const char* name, int64_t t, const char* object = "") {
        kvl::ProfilerEvent e;
        e.kind = kvl::PROFILER_START;
        e.name = kvl::idstring(name).c_str();
        e.object = kvl::idstring(object).c_str();
        e.stamp = t;
        e.time = t;
        events.push_back(e);
        return static_cast<int32_t>(events.size()) - 1;
    }
    void stop(int32_t start_index, int64_t t) {
        kvl::ProfilerEvent e;
        e.kind = kvl::PROFILER_STOP;
        e.object = kvl::idstring().c_str();
        e.stamp = t;
        e.time = t;
        e.link = start_index;
        events.push_back(e);
    }
    // Loads the frame into a context as the recording would have left it.
    void load_into(kvl::ProfilerThreadContext& context, int64_t frame_start, int64_t frame_end) const {
        context.events = events;
        context.finished = false;
        context.frame_start = frame_start;
        context.frame_end = frame_end;
    }

    std::vector<kvl::ProfilerEvent> events;
};

} // namespace kvl_test
