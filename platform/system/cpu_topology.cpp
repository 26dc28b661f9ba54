#include "platform/system/cpu_topology.h"

#include "platform/threads/thread.h"

#include <cpuid.h>
#include <fstream>
#include <sched.h>
#include <unistd.h>

namespace platform {

namespace {

bool read_int_file(const std::string& path, int& value) {
    std::ifstream in(path);
    return static_cast<bool>(in >> value);
}

} // namespace

CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidRegisters r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

bool read_cpu_topology(const std::string& topology_root, int cpu, int& core_id, int& package_id) {
    const std::string base = topology_root + "/cpu" + std::to_string(cpu) + "/topology/";
    return read_int_file(base + "core_id", core_id) && read_int_file(base + "physical_package_id", package_id);
}

CpuSnapshot read_cpu_snapshot(const std::string& topology_root) {
    CpuSnapshot s;
    s.leaf0 = cpuid(0);
    s.leaf80000000 = cpuid(0x80000000u);
    const uint32_t basic = s.leaf0.eax;
    const uint32_t extended = s.leaf80000000.eax;
    auto read_leaves = [&](CpuidRegisters& l1, CpuidRegisters& l4, CpuidRegisters& e1, CpuidRegisters& e8) {
        if (basic >= 1)
            l1 = cpuid(1);
        if (basic >= 4)
            l4 = cpuid(4, 0);
        if (extended >= 0x80000001u)
            e1 = cpuid(0x80000001u);
        if (extended >= 0x80000008u)
            e8 = cpuid(0x80000008u);
    };
    read_leaves(s.leaf1, s.leaf4, s.leaf80000001, s.leaf80000008);
    if (extended >= 0x80000004u)
        for (uint32_t i = 0; i < 3; ++i)
            s.brand[i] = cpuid(0x80000002u + i);

    s.online_cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    for (int cpu = 0; cpu < s.online_cpus && cpu < CpuMask::kMaxCpus; ++cpu)
        s.system_mask.set(cpu);
    const ThreadId self = current_thread_id();
    CpuMask previous;
    s.affinity_known = get_thread_affinity(self, previous);
    if (!s.affinity_known)
        return s;
    s.process_mask = previous;
    for (int cpu = 0; cpu < CpuMask::kMaxCpus; ++cpu) {
        if (!previous.test(cpu) || !set_thread_affinity(self, CpuMask::of(cpu)))
            continue;
        sched_yield();
        LogicalCpuFacts facts;
        facts.cpu = cpu;
        read_leaves(facts.leaf1, facts.leaf4, facts.leaf80000001, facts.leaf80000008);
        if (!read_cpu_topology(topology_root, cpu, facts.core_id, facts.package_id))
            facts.core_id = facts.package_id = -1;
        s.cpus.push_back(facts);
    }
    set_thread_affinity(self, previous);
    return s;
}

} // namespace platform
