#include "platform/system/clock.h"
#include "platform/files/lock_file.h"
#include "platform/threads/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string kernel_thread_name(platform::ThreadId id) {
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<platform::ThreadId> id{0};
    std::latch done{1};
};

// Threads are detached, so a probe may still be touched by its thread after the
// test has seen it count down: every probe is kept for the whole process.
Probe& kept_probe() {
    static std::vector<std::unique_ptr<Probe>> kept;
    kept.push_back(std::make_unique<Probe>());
    return *kept.back();
}

void probe_body(void* argument) {
    auto* probe = static_cast<Probe*>(argument);
    probe->id = platform::current_thread_id();
    probe->ran = true;
    probe->done.count_down();
}

TEST(SuspendedThread, RunsOnlyAfterResumeUnderItsIdAndCutName) {
    Probe& probe = kept_probe();
    platform::SuspendedThread thread;
    const platform::ThreadId id = thread.create("kvlWorkerThread[01/04]", 256 * 1024, probe_body, &probe);
    ASSERT_NE(id, 0u);
    EXPECT_NE(id, platform::current_thread_id());
    EXPECT_EQ(kernel_thread_name(id), "kvlWorkerThread");
    EXPECT_FALSE(probe.ran);
    thread.resume();
    probe.done.wait();
    EXPECT_EQ(probe.id.load(), id);
}

TEST(SuspendedThread, NeverResumedThreadEndsWithoutRunning) {
    Probe& probe = kept_probe();
    {
        platform::SuspendedThread thread;
        ASSERT_NE(thread.create("idle", 0, probe_body, &probe), 0u);
    }
    platform::sleep_ms(20);
    EXPECT_FALSE(probe.ran);
}

TEST(ThreadPriority, LoweringWorksAndRefusedRaisesKeepTheThreadWhereItIs) {
    Probe& probe = kept_probe();
    platform::SuspendedThread thread;
    const platform::ThreadId id = thread.create("prio", 0, probe_body, &probe);
    ASSERT_NE(id, 0u);
    const int normal = platform::thread_nice_value(id);
    EXPECT_TRUE(platform::set_thread_priority(id, platform::ThreadPriority::below_normal));
    EXPECT_EQ(platform::thread_nice_value(id), 5);
    EXPECT_TRUE(platform::set_thread_priority(id, platform::ThreadPriority::lowest));
    EXPECT_EQ(platform::thread_nice_value(id), 10);
    if (!platform::set_thread_priority(id, platform::ThreadPriority::time_critical))
        EXPECT_EQ(platform::thread_nice_value(id), 10);
    else
        EXPECT_LT(platform::thread_nice_value(id), normal);
    thread.resume();
    probe.done.wait();
}

TEST(ThreadAffinity, PinsAnotherThreadAndReadsItBack) {
    platform::CpuMask own;
    ASSERT_TRUE(platform::get_thread_affinity(platform::current_thread_id(), own));
    const int cpu = own.first();
    ASSERT_GE(cpu, 0);
    Probe& probe = kept_probe();
    platform::SuspendedThread thread;
    const platform::ThreadId id = thread.create("pinned", 0, probe_body, &probe);
    ASSERT_TRUE(platform::set_thread_affinity(id, platform::CpuMask::of(cpu)));
    platform::CpuMask read;
    ASSERT_TRUE(platform::get_thread_affinity(id, read));
    EXPECT_EQ(read, platform::CpuMask::of(cpu));
    thread.resume();
    probe.done.wait();
}

TEST(CpuMask, HoldsCpusBeyondThirtyTwo) {
    platform::CpuMask mask = platform::CpuMask::of(70);
    mask |= platform::CpuMask::of(3);
    EXPECT_TRUE(mask.test(70));
    EXPECT_TRUE(mask.test(3));
    EXPECT_FALSE(mask.test(38));
    EXPECT_EQ(mask.first(), 3);
    EXPECT_EQ(mask.count(), 2);
}

TEST(MonotonicTicks, NeverGoBack) {
    int64_t a = 0, b = 0;
    ASSERT_TRUE(platform::monotonic_ticks(&a));
    ASSERT_TRUE(platform::monotonic_ticks(&b));
    EXPECT_LE(a, b);
}

TEST(LockFile, SecondClaimOfAHeldNameFailsUntilReleased) {
    const std::string folder = ::testing::TempDir();
    const std::string name = "Global\\KvlLockFileTest_" + std::to_string(platform::current_thread_id());
    auto first = platform::LockFile::try_claim(name, folder);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->path().find('\\'), std::string::npos);
    EXPECT_EQ(platform::LockFile::try_claim(name, folder), nullptr);
    const std::string path = first->path();
    first.reset();
    EXPECT_NE(platform::LockFile::try_claim(name, folder), nullptr);
    // A released lock file stays where it was (removing it would race a claim): the test's goes.
    std::filesystem::remove(path);
}

TEST(LockFile, UnopenableFolderIsNoClaim) {
    EXPECT_EQ(platform::LockFile::try_claim("x", "/nonexistent-kvl-folder"), nullptr);
}

} // namespace

namespace {

// Without XDG_RUNTIME_DIR lock files live in a folder of the user's own,
// never in the shared temporary folder where others may plant links.
TEST(LockFile, DefaultFolderIsPrivateAndLinksAreNotFollowed) {
    const std::string temp = ::testing::TempDir() + "kvl_lock_" + std::to_string(platform::current_thread_id());
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = runtime ? runtime : "";
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string saved_tmpdir = tmpdir ? tmpdir : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", temp.c_str(), 1);

    const std::string folder = platform::default_lock_folder();
    EXPECT_EQ(folder, temp + "/korvelx-" + std::to_string(::getuid()));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    {
        auto claim = platform::LockFile::try_claim("Single");
        ASSERT_NE(claim, nullptr);
        EXPECT_EQ(claim->path(), folder + "/Single.lock");
        EXPECT_EQ(std::filesystem::status(claim->path()).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // A planted link is not followed: the claim fails, the target stays untouched.
    std::ofstream(temp + "/target") << "keep";
    std::filesystem::create_symlink(temp + "/target", folder + "/Planted.lock");
    EXPECT_EQ(platform::LockFile::try_claim("Planted"), nullptr);
    // A folder others may enter is not used.
    std::filesystem::permissions(folder, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    EXPECT_EQ(platform::default_lock_folder(), "");
    EXPECT_EQ(platform::LockFile::try_claim("Single"), nullptr);

    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    if (tmpdir)
        ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    std::filesystem::remove_all(temp);
}

} // namespace
