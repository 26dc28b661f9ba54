#pragma once
// What the frame profiler keeps per participating thread: the frame's events and
// the thread's report state.
#include "korvelx/utility/profiler/profiler_call_tree.h"
#include "korvelx/utility/profiler/profiler_counters.h"
#include "korvelx/utility/profiler/profiler_event.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvl {

struct ProfilerThreadContext {
    ProfilerThreadContext() : report(&call_tree) {}
    explicit ProfilerThreadContext(uint32_t thread) : thread_id(thread), report(&call_tree) {}
    // The report points into its own context's tree.
    ProfilerThreadContext(const ProfilerThreadContext&) = delete;
    ProfilerThreadContext& operator=(const ProfilerThreadContext&) = delete;

    uint32_t thread_id = 0;
    int32_t peak = 0;
    int32_t frames_since_trim = 0;
    std::vector<ProfilerEvent> events;
    bool finished = false;
    int32_t sample_count = 0;
    int64_t frame_start = 0;
    int64_t frame_end = 0;
    bool overflow_reported = false;
    // Counts frame steps; start() hands it out with each index so that a STOP left
    // open across a frame step is recognised instead of closing an unrelated call.
    uint32_t frame_serial = 0;

    float tree_decay = 0.99f;
    int32_t frames_since_tree_reset = 0;
    int32_t tree_reset_interval = 0; // 0: never
    int32_t steps_since_report_request = 1000;
    float slow_frame_threshold = 0.0f;
    bool compare_fast_frames = false;
    ProfilerCallTree call_tree;
    CallTreeReport report;
    std::vector<ProfilerCounter> counters;

    bool frame_report_requested = false;
    std::string frame_report_texts[2];
    std::vector<std::pair<int32_t, int32_t>> step_stack; // (key, handle from start)
};

} // namespace kvl
