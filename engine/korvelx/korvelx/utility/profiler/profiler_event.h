#pragma once
// One START or STOP record of the frame profiler.
#include <cstdint>

namespace kvl {

enum ProfilerEventKind : uint8_t {
    PROFILER_START = 0,
    PROFILER_STOP = 1,
};

struct ProfilerEvent {
    // The core of an event whose time was not sampled.
    static constexpr uint32_t NO_CORE = 0x80000000u;

    uint8_t kind = PROFILER_START;
    const char* name = nullptr;   // interned text; a STOP gets its START's once finished
    const char* object = nullptr; // interned text
    float data = 0.0f;
    int64_t stamp = 0;   // time-stamp counter at recording
    int64_t time = 0;    // performance counter; 0 until sampled or finished
    int64_t elapsed = 0; // a finished START: its STOP's time minus its own
    int32_t link = -1;   // START: index of its STOP once finished; STOP: index of its START
    uint32_t thread = 0;
    uint32_t core = NO_CORE;
};

} // namespace kvl
