#pragma once
// The machine's memory status in bytes.
#include <cstdint>

namespace kvl {

struct SystemMemoryStatus {
    uint64_t total_physical;
    uint64_t used_physical;  // total less available
    uint64_t available_physical;
    uint64_t total_virtual;  // the process's user address space
    uint64_t used_virtual;   // total less available
    uint64_t available_virtual;
};

SystemMemoryStatus system_memory_status();

} // namespace kvl
