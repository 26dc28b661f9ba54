#include "korvelx/utility/threads/processor_info.h"
#include "cpu_snapshot_builder.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <utility>

namespace {

using kvl::AffinityMask;
using kvl::ProcessorInfo;
using kvl_test::SnapshotBuilder;
using kvl_test::kSse;
using kvl_test::kSse2;
using kvl_test::kSse3;
using kvl_test::kSse41;
using kvl_test::kSse42;
using kvl_test::kSsse3;

TEST(ProcessorInfo, TopologyMatchesTheKernel) {
    ProcessorInfo info;
    platform::CpuSnapshot snapshot = platform::read_cpu_snapshot();
    ASSERT_EQ(info.logical_processor_count(), snapshot.cpus.size());
    std::set<std::pair<int, int>> kernel_cores;
    std::set<int> kernel_packages;
    for (size_t i = 0; i < snapshot.cpus.size(); ++i) {
        int core = -1, package = -1;
        ASSERT_TRUE(platform::read_cpu_topology("/sys/devices/system/cpu", snapshot.cpus[i].cpu, core, package));
        kernel_cores.insert({package, core});
        kernel_packages.insert(package);
        const kvl::LogicalProcessor& lp = info.logical_processor(i);
        EXPECT_EQ(lp.affinity_mask, AffinityMask::of(snapshot.cpus[i].cpu));
        EXPECT_EQ(lp.core->core_id, static_cast<uint32_t>(core));
        EXPECT_EQ(lp.package->package_id, static_cast<uint32_t>(package));
        EXPECT_TRUE(lp.core->mask.test(lp.cpu));
    }
    EXPECT_EQ(info.core_count(), kernel_cores.size());
    EXPECT_EQ(info.package_count(), kernel_packages.size());
    EXPECT_EQ(info.counts().at("Available LP"), std::to_string(snapshot.online_cpus));
    EXPECT_EQ(info.process_affinity_mask(), snapshot.process_mask);
    EXPECT_LT(info.current_processor(), info.logical_processor_count());
    EXPECT_EQ(info.description().rfind(info.brand() + " (", 0), 0u);
}

TEST(ProcessorInfo, OnlyTheProcessorsOfTheProcessMaskAreListed) {
    // Process mask 0b1010.
    ProcessorInfo info(SnapshotBuilder().cpu(1, 0, 0).cpu(3, 1, 0).s);
    ASSERT_EQ(info.logical_processor_count(), 2u);
    EXPECT_EQ(info.logical_processor(0).affinity_mask, AffinityMask::of(1));
    EXPECT_EQ(info.logical_processor(1).affinity_mask, AffinityMask::of(3));
}

TEST(ProcessorInfo, WithoutLeafFourOrHyperThreadingEachProcessorIsACore) {
    SnapshotBuilder b("GenuineIntel", 2);
    b.cpuid_cpu(0, 0, 0, false, 0).cpuid_cpu(1, 1, 0, false, 0).cpuid_cpu(2, 2, 0, false, 0);
    ProcessorInfo info(b.s);
    EXPECT_EQ(info.core_count(), 3u);
    EXPECT_EQ(info.package_count(), 3u);
}

TEST(ProcessorInfo, ApicIdsSplitIntoCoresAndThreads) {
    // One package, two cores with two threads each: LP = 4 per package, 2 cores.
    SnapshotBuilder b("GenuineIntel", 4);
    for (uint32_t apic = 0; apic < 4; ++apic)
        b.cpuid_cpu(static_cast<int>(apic), apic, 4, true, 2);
    ProcessorInfo info(b.s);
    ASSERT_EQ(info.core_count(), 2u);
    EXPECT_EQ(info.package_count(), 1u);
    EXPECT_EQ(info.core(0).logical_processors, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(info.core(1).logical_processors, (std::vector<uint32_t>{2, 3}));
    AffinityMask first_core = AffinityMask::of(0);
    first_core |= AffinityMask::of(1);
    EXPECT_EQ(info.core(0).mask, first_core);
    EXPECT_EQ(info.core(1).core_id, 2u);
}

TEST(ProcessorInfo, BrandBlanksAreCollapsedAndTrimmed) {
    ProcessorInfo info(SnapshotBuilder().brand("   Fast  Chip   9000 ").cpu(0, 0, 0).s);
    EXPECT_EQ(info.brand(), "Fast Chip 9000");
    ProcessorInfo without(SnapshotBuilder("GenuineIntel", 4, 0x80000001u).cpu(0, 0, 0).s);
    EXPECT_EQ(without.brand(), "GenuineIntel");
}

TEST(ProcessorInfo, DescriptionNamesSocketsCoresAndFeatures) {
    SnapshotBuilder four;
    four.brand("Chip").features(kSse3 | kSsse3, kSse | kSse2);
    for (int i = 0; i < 4; ++i)
        four.cpu(i, i, 0);
    EXPECT_EQ(ProcessorInfo(four.s).description(), "Chip (4 cores); SSE; SSE2; SSE3; SSSE3");

    EXPECT_EQ(ProcessorInfo(SnapshotBuilder().brand("Chip").cpu(0, 0, 0).s).description(), "Chip (1 core)");

    SnapshotBuilder two;
    two.brand("Chip").cpu(0, 0, 0).cpu(1, 0, 1);
    EXPECT_EQ(ProcessorInfo(two.s).description(), "Chip (2 sockets, 2 cores)");
}

TEST(ProcessorInfo, FeaturesNeedTheirPredecessorsAndVendor) {
    SnapshotBuilder b;
    b.features(kSse3 | kSsse3 | kSse41 | kSse42, kSse | kSse2).cpu(0, 0, 0);
    ProcessorInfo intel(b.s);
    EXPECT_TRUE(intel.has_feature("sse4.1"));
    EXPECT_TRUE(intel.has_feature("SSE4.1"));
    EXPECT_TRUE(intel.has_feature("sse4.2"));
    EXPECT_EQ(intel.feature_flags().at("HAS_SSE5"), "no");
    EXPECT_EQ(intel.feature_flags().at("HAS_SSE4.1"), "yes");

    SnapshotBuilder amd("AuthenticAMD");
    amd.features(kSse3 | kSsse3 | kSse41 | kSse42, kSse | kSse2).cpu(0, 0, 0);
    EXPECT_FALSE(ProcessorInfo(amd.s).has_feature("sse4.2"));

    SnapshotBuilder no_sse2;
    no_sse2.features(kSse3 | kSsse3, kSse).cpu(0, 0, 0);
    ProcessorInfo old(no_sse2.s);
    EXPECT_FALSE(old.has_feature("sse3"));
    EXPECT_FALSE(old.has_feature("ssse3"));
}

TEST(ProcessorInfo, UnsupportedProcessorsThrow) {
    EXPECT_THROW(ProcessorInfo(SnapshotBuilder("GenuineIntel", 0).cpu(0, 0, 0).s), std::runtime_error);
    EXPECT_THROW(ProcessorInfo(SnapshotBuilder("AuthenticAMD", 4, 0x80000004u).cpu(0, 0, 0).s), std::runtime_error);
    EXPECT_NO_THROW(ProcessorInfo(SnapshotBuilder("OtherVendor1", 4, 0).cpu(0, 0, 0).s));
    try {
        ProcessorInfo info(SnapshotBuilder("GenuineIntel", 0).s);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Processor not supported");
    }
}

} // namespace
