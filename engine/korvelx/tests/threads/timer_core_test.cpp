#include "korvelx/utility/threads/timer_core.h"
#include "cpu_snapshot_builder.h"
#include "../files/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using kvl::AffinityMask;
using kvl::ProcessorInfo;
using kvl::TimerCoreClaim;
using kvl_test::SnapshotBuilder;
using kvl_test::TempFolder;

// Each test claims in a lock folder of its own, so that parallel tests and engine
// runs on this machine do not see each other's claims.

ProcessorInfo four_cores_two_threads() {
    SnapshotBuilder b;
    for (int core = 0; core < 4; ++core)
        b.cpu(2 * core, core, 0).cpu(2 * core + 1, core, 0);
    return ProcessorInfo(b.s);
}

TEST(TimerCoreClaim, LockNamesFollowTheMachineWideMutexNames) {
    EXPECT_EQ(kvl::timer_core_lock_name(3), "Global\\KorvelTimerAffinity_3");
}

TEST(TimerCoreClaim, EachClaimTakesTheNextFreeCoreAtItsFirstProcessor) {
    const ProcessorInfo info = four_cores_two_threads();
    const TempFolder lock_folder;
    const std::string folder = lock_folder.path();
    TimerCoreClaim first(info, folder);
    EXPECT_EQ(first.core(), 0);
    EXPECT_EQ(first.mask(), AffinityMask::of(0));
    TimerCoreClaim second(info, folder);
    EXPECT_EQ(second.core(), 1);
    // The core holds the processors 2 and 3; reads go to the first.
    EXPECT_EQ(second.mask(), AffinityMask::of(2));
}

TEST(TimerCoreClaim, WhenEveryCoreIsTakenTheFirstProcessorIsShared) {
    SnapshotBuilder b;
    b.cpu(4, 0, 0).cpu(5, 1, 0);
    const ProcessorInfo info(b.s);
    const TempFolder lock_folder;
    const std::string folder = lock_folder.path();
    TimerCoreClaim a(info, folder), c(info, folder);
    TimerCoreClaim none(info, folder);
    EXPECT_EQ(none.core(), -1);
    EXPECT_EQ(none.mask(), AffinityMask::of(4));
}

TEST(TimerCoreClaim, ClaimEndsWithItsHolder) {
    const ProcessorInfo info = four_cores_two_threads();
    const TempFolder lock_folder;
    const std::string folder = lock_folder.path();
    { TimerCoreClaim gone(info, folder); }
    EXPECT_EQ(TimerCoreClaim(info, folder).core(), 0);
}

// Run by the test below in a second process: claims a core in the folder it is given
// and writes the core's index to the file it is given.
TEST(TimerCoreClaimChild, ClaimAndReport) {
    const char* folder = std::getenv("KVL_TIMER_CORE_FOLDER");
    const char* report = std::getenv("KVL_TIMER_CORE_REPORT");
    if (!folder || !report)
        GTEST_SKIP() << "only run as the second process of TimerCoreClaim.SecondProcessClaimsTheSecondCore";
    TimerCoreClaim claim(four_cores_two_threads(), folder);
    std::ofstream(report) << claim.core();
}

TEST(TimerCoreClaim, SecondProcessClaimsTheSecondCore) {
    const TempFolder lock_folder;
    const std::string folder = lock_folder.path();
    TimerCoreClaim mine(four_cores_two_threads(), folder);
    ASSERT_EQ(mine.core(), 0);
    const std::string report = folder + "/report.txt";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "KVL_TIMER_CORE_FOLDER='" + folder + "' KVL_TIMER_CORE_REPORT='" + report + "' '" +
                                self + "' --gtest_filter=TimerCoreClaimChild.ClaimAndReport >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int other = -1;
    std::ifstream(report) >> other;
    EXPECT_EQ(other, 1);
}

} // namespace
