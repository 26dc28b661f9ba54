#include "platform/system/cpu_topology.h"
#include "platform/threads/thread.h"

#include <gtest/gtest.h>

namespace {

TEST(CpuSnapshot, VisitsEveryCpuOfTheProcessWithKernelTopologyAndRestoresAffinity) {
    platform::CpuMask before;
    ASSERT_TRUE(platform::get_thread_affinity(platform::current_thread_id(), before));
    const platform::CpuSnapshot s = platform::read_cpu_snapshot();
    platform::CpuMask after;
    ASSERT_TRUE(platform::get_thread_affinity(platform::current_thread_id(), after));
    EXPECT_EQ(before, after);

    ASSERT_TRUE(s.affinity_known);
    EXPECT_EQ(s.process_mask, before);
    EXPECT_EQ(static_cast<int>(s.cpus.size()), before.count());
    EXPECT_GE(s.leaf0.eax, 1u);
    int previous = -1;
    for (const auto& cpu : s.cpus) {
        EXPECT_GT(cpu.cpu, previous);
        previous = cpu.cpu;
        int core = -1, package = -1;
        ASSERT_TRUE(platform::read_cpu_topology("/sys/devices/system/cpu", cpu.cpu, core, package));
        EXPECT_EQ(cpu.core_id, core);
        EXPECT_EQ(cpu.package_id, package);
    }
}

} // namespace
