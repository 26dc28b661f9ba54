#pragma once
// Raw facts about the processors: CPUID answers and the kernel's topology. The engine
// turns them into its processor description; nothing here interprets them.
#include "platform/threads/cpu_mask.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct CpuidRegisters {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// CPUID of the processor the calling thread runs on now.
CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf = 0);

// What one logical CPU of the process answers while a thread runs on it.
struct LogicalCpuFacts {
    int cpu = -1;               // kernel number
    CpuidRegisters leaf1;       // read while pinned to this CPU
    CpuidRegisters leaf4;       // subleaf 0, when the basic leaves reach 4
    CpuidRegisters leaf80000001;
    CpuidRegisters leaf80000008;
    int core_id = -1;           // from /sys/devices/system/cpu; -1 when not known
    int package_id = -1;
};

struct CpuSnapshot {
    CpuidRegisters leaf0;
    CpuidRegisters leaf80000000;
    CpuidRegisters brand[3];     // leaves 0x80000002..4 when present
    CpuidRegisters leaf1;        // of the CPU the snapshot started on
    CpuidRegisters leaf4;
    CpuidRegisters leaf80000001;
    CpuidRegisters leaf80000008;
    int online_cpus = 0;         // the system's logical processor count
    CpuMask process_mask;        // where this process may run
    CpuMask system_mask;         // every online CPU
    bool affinity_known = false;
    std::vector<LogicalCpuFacts> cpus; // ascending kernel number
};

// Reads the snapshot, visiting every CPU of the process mask by pinning the calling
// thread to it; the thread's previous affinity is restored afterwards (threads inherit
// their creator's affinity on Linux). topology_root is the sysfs cpu folder.
CpuSnapshot read_cpu_snapshot(const std::string& topology_root = "/sys/devices/system/cpu");

// The kernel's core and package numbers of one CPU; false when not readable.
bool read_cpu_topology(const std::string& topology_root, int cpu, int& core_id, int& package_id);

} // namespace platform
