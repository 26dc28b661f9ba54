#pragma once
// Counters of the frame profiler: the calls and time of the events of one name in a
// thread's latest frame, kept alive while somebody asks for them, and a table of
// smoothed counters.
#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

struct ProfilerCounter {
    const char* name = nullptr; // interned text, compared by address when counting
    int64_t time = 0;           // counter ticks
    int32_t calls = 0;
    int32_t age = 0; // frame steps since it was last asked for
};

struct ProfilerCounterRequest {
    std::string name;
    int32_t tries = 0; // frame steps since it was last asked for
    int32_t age = 0;   // frame steps since it was made
};

struct ReportedCounter {
    std::string name;
    float calls_decay = 0.99f;
    float calls_sum = 0.0f;
    float calls_weight = 0.0f;
    float time_decay = 0.99f;
    float time_sum = 0.0f;
    float time_weight = 0.0f;
};

struct CounterReport {
    std::vector<ReportedCounter> counters;
    float default_decay = 0.99f;
    float unit = 1.0f / 6000.0f;
    std::string title = "% 60 fps";
};

} // namespace kvl
