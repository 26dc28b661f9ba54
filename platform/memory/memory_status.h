#pragma once
// The machine's memory and this process's address space, in bytes.
#include <cstdint>

namespace platform {

struct MemoryStatus {
    uint64_t total_physical = 0;
    uint64_t available_physical = 0;
    uint64_t total_virtual = 0;
    uint64_t available_virtual = 0;
};

// Physical memory from sysinfo, with MemAvailable of /proc/meminfo as the
// available figure when the kernel gives it (free + buffers otherwise).
// The address space is the 128 TiB x86-64 user space; available is that less
// the process's mapped size (VmSize of /proc/self/status).
MemoryStatus read_memory_status();

} // namespace platform
