#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/crash/crash_handler.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "log_capture.h"
#include "platform/threads/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <fstream>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

extern "C" void __cxa_pure_virtual();

namespace {

using kvl::ThreadManager;
using kvl_test::LogLines;

uint32_t return_at_once(void*) { return 0; }

// Blocks until its latch is released.
uint32_t wait_on_latch(void* latch) {
    static_cast<std::latch*>(latch)->wait();
    return 7;
}

class ThreadManagerTest : public ::testing::Test {
protected:
    LogLines log;
    std::unique_ptr<ThreadManager> manager = std::make_unique<ThreadManager>("kvlMain");
};

TEST_F(ThreadManagerTest, ThreadThatReturnsAtOnceLogsCreationThenExitAndLeavesNoRecord) {
    const kvl::ThreadId id = manager->create_thread("kvlQuick", return_at_once, nullptr, 2, 0);
    ASSERT_NE(id, kvl::INVALID_THREAD_ID);
    const int exited = log.wait_for("INF [ThreadManager] Thread kvlQuick exited");
    ASSERT_GE(exited, 0);
    EXPECT_LT(log.find("INF [ThreadManager] Creating thread kvlQuick"), exited);
    EXPECT_EQ(manager->thread_name(id), "<Unknown>");
}

TEST_F(ThreadManagerTest, ThreadNamesLoseTheEnginePrefix) {
    std::latch release(1);
    const kvl::ThreadId streamer = manager->create_thread("kvlFileStreamer", wait_on_latch, &release, 2, 0);
    const kvl::ThreadId plain = manager->create_thread("Physics", wait_on_latch, &release, 2, 0);
    const kvl::ThreadId empty = manager->create_thread("", wait_on_latch, &release, 2, 0);
    EXPECT_EQ(manager->thread_name(streamer), "FileStreamer");
    EXPECT_EQ(manager->thread_name(plain), "Physics");
    EXPECT_EQ(manager->thread_name(empty), "<Unknown>");
    EXPECT_EQ(manager->thread_name(ThreadManager::get_cur_id()), "Main");
    EXPECT_EQ(manager->thread_name(0x7FFFFFF0u), "<Unknown>");
    release.count_down();
    manager.reset(); // joins the threads before the latch goes
}

TEST_F(ThreadManagerTest, SystemSeesTheNameWithoutPrefixCutToFifteenBytes) {
    std::latch release(1);
    const kvl::ThreadId id = manager->create_thread("kvlWorkerThread[03/12]", wait_on_latch, &release, 2, 0);
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "WorkerThread[03");
    release.count_down();
    manager.reset(); // joins the threads before the latch goes
}

TEST_F(ThreadManagerTest, PrioritiesMapToNiceValuesAndUnknownOnesToNormal) {
    std::latch release(1);
    const int normal = platform::thread_nice_value(ThreadManager::get_cur_id());
    const kvl::ThreadId seven = manager->create_thread("kvlSeven", wait_on_latch, &release, 7, 0);
    const kvl::ThreadId lowest = manager->create_thread("kvlLowest", wait_on_latch, &release, 0, 0);
    EXPECT_EQ(platform::thread_nice_value(seven), normal);
    EXPECT_GT(platform::thread_nice_value(lowest), normal);
    release.count_down();
    manager.reset(); // joins the threads before the latch goes
}

TEST_F(ThreadManagerTest, AffinityAppliesToRegisteredThreadsOnly) {
    kvl::AffinityMask own;
    ASSERT_TRUE(platform::get_thread_affinity(ThreadManager::get_cur_id(), own));
    const kvl::AffinityMask one = kvl::AffinityMask::of(own.first());
    std::latch release(1);
    const kvl::ThreadId id = manager->create_thread("kvlPinned", wait_on_latch, &release, 2, 64 * 1024);
    manager->set_thread_affinity(id, one);
    kvl::AffinityMask read;
    ASSERT_TRUE(platform::get_thread_affinity(id, read));
    EXPECT_EQ(read, one);
    EXPECT_NO_THROW(manager->set_thread_affinity(0x7FFFFFF0u, one));
    release.count_down();
    manager.reset(); // joins the threads before the latch goes
}

TEST_F(ThreadManagerTest, TeardownWaitsForEveryThread) {
    std::atomic<bool> finished{false};
    manager->create_thread(
        "kvlSlow",
        [](void* flag) -> uint32_t {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            static_cast<std::atomic<bool>*>(flag)->store(true);
            return 0;
        },
        &finished, 2, 0);
    manager.reset();
    EXPECT_TRUE(finished);
    EXPECT_EQ(ThreadManager::instance(), nullptr);
}

TEST_F(ThreadManagerTest, PureVirtualCallRaisesAnEngineError) {
    // The compiler drops calls it can prove pure, so call the run time's entry itself.
    try {
        __cxa_pure_virtual();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("Pure virtual function call"), std::string::npos);
        return;
    }
}

TEST(ThreadManagerDeath, ExceptionEscapingAThreadEndsTheProcessWith255) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Lines without a receiver are dropped; show them to the death test.
            kvl::set_console_line_sink([](const std::string& channel, const std::string& line) {
                std::fprintf(stderr, "%s %s", channel.c_str(), line.c_str());
            });
            ThreadManager manager("kvlMain");
            manager.create_thread(
                "kvlThrower", [](void*) -> uint32_t { throw std::runtime_error("boom"); }, nullptr, 2, 0);
            std::this_thread::sleep_for(std::chrono::seconds(30));
        },
        ::testing::ExitedWithCode(255), "ERR \\[CrashHandler\\] Exception information: boom");
}

TEST_F(ThreadManagerTest, CrashReportsNameTheCurrentThread) {
    std::ostringstream report;
    for (auto hook : kvl::crash_callbacks::callbacks(kvl::crash_callbacks::thread_information))
        hook(ThreadManager::get_cur_id(), report);
    EXPECT_NE(report.str().find("Current thread: Main\n"), std::string::npos);
}

TEST(ProcessorInfoInstance, RecordsTheDescriptionForCrashReports) {
    const std::string description = kvl::ProcessorInfo::instance()->description();
    EXPECT_NE(kvl::CrashHandler::system_information_text().find("CPU : " + description), std::string::npos);
}

TEST(ThreadRegistry, RolesAnswerOnlyOnTheirOwnThread) {
    EXPECT_FALSE(kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD));
    EXPECT_TRUE(kvl::ThreadRegistry::in_thread_or_unregistered(kvl::LOADING_THREAD));
    bool on_loader = false, here_in = true, here_or_unregistered = true;
    std::latch registered(1), checked(1);
    std::thread loader([&] {
        kvl::ThreadRegistry::register_thread(kvl::LOADING_THREAD);
        on_loader = kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD);
        registered.count_down();
        checked.wait();
        kvl::ThreadRegistry::unregister_thread(kvl::LOADING_THREAD);
    });
    registered.wait();
    here_in = kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD);
    here_or_unregistered = kvl::ThreadRegistry::in_thread_or_unregistered(kvl::LOADING_THREAD);
    checked.count_down();
    loader.join();
    EXPECT_TRUE(on_loader);
    EXPECT_FALSE(here_in);
    EXPECT_FALSE(here_or_unregistered);
    EXPECT_FALSE(kvl::ThreadRegistry::in_thread(kvl::LOADING_THREAD));
}

} // namespace
