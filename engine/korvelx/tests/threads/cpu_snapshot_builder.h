#pragma once
// Builds processor snapshots of made-up machines for the processor-information tests.
#include "platform/system/cpu_topology.h"

#include <cstring>
#include <string>

namespace kvl_test {

// Feature bits of CPUID leaf 1: SSE and SSE2 in EDX, the later sets in ECX.
inline constexpr uint32_t kSse = 1u << 25, kSse2 = 1u << 26;
inline constexpr uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kSse42 = 1u << 20;

inline void put_text(const std::string& text, uint32_t* words[], int count) {
    char buffer[48] = {};
    std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), sizeof buffer));
    for (int i = 0; i < count; ++i)
        std::memcpy(words[i], buffer + 4 * i, 4);
}

struct SnapshotBuilder {
    platform::CpuSnapshot s;

    explicit SnapshotBuilder(const std::string& vendor = "GenuineIntel", uint32_t basic = 4,
                             uint32_t extended = 0x80000008u) {
        s.leaf0.eax = basic;
        uint32_t* words[] = {&s.leaf0.ebx, &s.leaf0.edx, &s.leaf0.ecx};
        put_text(vendor, words, 3);
        s.leaf80000000.eax = extended;
        s.affinity_known = true;
        s.online_cpus = 0;
    }
    SnapshotBuilder& brand(const std::string& text) {
        uint32_t* words[12];
        for (int i = 0; i < 3; ++i) {
            words[4 * i] = &s.brand[i].eax;
            words[4 * i + 1] = &s.brand[i].ebx;
            words[4 * i + 2] = &s.brand[i].ecx;
            words[4 * i + 3] = &s.brand[i].edx;
        }
        put_text(text, words, 12);
        return *this;
    }
    SnapshotBuilder& features(uint32_t ecx, uint32_t edx) {
        s.leaf1.ecx = ecx;
        s.leaf1.edx = edx;
        return *this;
    }
    // A CPU known to the kernel's topology.
    SnapshotBuilder& cpu(int number, int core_id, int package_id) {
        platform::LogicalCpuFacts f;
        f.cpu = number;
        f.leaf1.ebx = static_cast<uint32_t>(number) << 24;
        f.core_id = core_id;
        f.package_id = package_id;
        return add(f);
    }
    // A CPU known only through CPUID.
    SnapshotBuilder& cpuid_cpu(int number, uint32_t apic_id, uint32_t leaf1_ebx_lp, bool htt, uint32_t leaf4_cores) {
        platform::LogicalCpuFacts f;
        f.cpu = number;
        f.leaf1.ebx = (apic_id << 24) | (leaf1_ebx_lp << 16);
        f.leaf1.edx = htt ? (1u << 28) : 0;
        f.leaf4.eax = leaf4_cores ? (leaf4_cores - 1) << 26 : 0;
        return add(f);
    }
    SnapshotBuilder& add(const platform::LogicalCpuFacts& f) {
        s.cpus.push_back(f);
        s.process_mask.set(f.cpu);
        s.system_mask.set(f.cpu);
        ++s.online_cpus;
        return *this;
    }
};

} // namespace kvl_test
