// The watchdog of the first full-screen switch: when it starts, and what a hung
// switch does.
#include "pc_d3d9_device/device/d3d_watchdog.h"

#include "d3d_device_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using kvl::wd3d::D3DDXWatchdog;

std::atomic<int> watchdog_test_relaunches{0};
void watchdog_test_relaunch() { ++watchdog_test_relaunches; }
bool watchdog_test_many_cores() { return true; }
bool watchdog_test_one_core() { return false; }

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        kvl::wd3d::testing::ensure_thread_manager();
        watchdog_test_relaunches = 0;
        D3DDXWatchdog::rearm_for_tests();
    }
    void TearDown() override {
        kvl::wd3d::testing::end_thread_manager();
        D3DDXWatchdog::set_test_seams({});
        D3DDXWatchdog::rearm_for_tests();
    }
    static void use(uint32_t timeout_ms, D3DDXWatchdog::CoreCheck cores) {
        D3DDXWatchdog::TestSeams seams;
        seams.timeout_ms = timeout_ms;
        seams.relaunch = &watchdog_test_relaunch;
        seams.more_than_one_core = cores;
        D3DDXWatchdog::set_test_seams(seams);
    }
    static bool relaunched_within(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (watchdog_test_relaunches > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return watchdog_test_relaunches > 0;
    }
};

TEST_F(WatchdogTest, OnlyTheFirstSwitchOnAMachineWithMoreThanOneCore) {
    use(60000, &watchdog_test_one_core);
    EXPECT_EQ(D3DDXWatchdog::start(), nullptr);
    use(60000, &watchdog_test_many_cores);
    kvl::LogCapture log;
    auto first = D3DDXWatchdog::start();
    EXPECT_NE(first, nullptr);
    EXPECT_TRUE(log.contains("INF", "[ThreadManager] Creating thread kvlDXProtection"));
    EXPECT_EQ(D3DDXWatchdog::start(), nullptr);
    first.reset();
    EXPECT_EQ(D3DDXWatchdog::start(), nullptr);
}

TEST_F(WatchdogTest, AHungSwitchRelaunchesAfterTheTimeOut) {
    use(30, &watchdog_test_many_cores);
    kvl::LogCapture log;
    auto watchdog = D3DDXWatchdog::start();
    ASSERT_NE(watchdog, nullptr);
    EXPECT_TRUE(relaunched_within(std::chrono::seconds(10)));
    EXPECT_TRUE(log.contains("ERR", "DirectX timeout, restarting..."));
}

TEST_F(WatchdogTest, ASwitchThatEndsInTimeRelaunchesNothing) {
    use(300, &watchdog_test_many_cores);
    auto watchdog = D3DDXWatchdog::start();
    ASSERT_NE(watchdog, nullptr);
    watchdog->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(watchdog_test_relaunches, 0);
}

// Through the device: the full-screen switch arms it once, the windowed never.
class WatchdogDeviceTest : public kvl::wd3d::testing::D3DDeviceTest {
protected:
    void SetUp() override {
        make_device(true);
        watchdog_test_relaunches = 0;
        D3DDXWatchdog::rearm_for_tests();
    }
    void TearDown() override {
        D3DDXWatchdog::set_test_seams({});
        D3DDXWatchdog::rearm_for_tests();
        D3DDeviceTest::TearDown();
    }
};

TEST_F(WatchdogDeviceTest, FirstFullScreenSwitchOnly) {
    D3DDXWatchdog::TestSeams seams;
    seams.relaunch = &watchdog_test_relaunch;
    seams.more_than_one_core = &watchdog_test_many_cores;
    D3DDXWatchdog::set_test_seams(seams);
    const std::string thread_line = "[ThreadManager] Creating thread kvlDXProtection";
    {
        kvl::LogCapture log;
        ASSERT_TRUE(device->set_up_mode(windowed(64, 48)));
        EXPECT_FALSE(log.contains("INF", thread_line));
    }
    {
        kvl::LogCapture log;
        ASSERT_TRUE(device->set_up_mode(fullscreen(64, 48)));
        EXPECT_TRUE(log.contains("INF", thread_line));
    }
    {
        kvl::LogCapture log;
        ASSERT_TRUE(device->set_up_mode(fullscreen(640, 480)));
        EXPECT_FALSE(log.contains("INF", thread_line));
    }
    EXPECT_EQ(watchdog_test_relaunches, 0);
}

} // namespace
