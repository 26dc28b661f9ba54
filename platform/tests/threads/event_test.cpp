#include "platform/threads/critical_section.h"
#include "platform/threads/event.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Event, ManualResetStaysSetUntilReset) {
    platform::Event e(true, false);
    EXPECT_FALSE(e.wait(0));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0));
    e.reset();
    EXPECT_FALSE(e.wait(10));
}

TEST(Event, AutoResetReleasesOneWait) {
    platform::Event e(false, true);
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, WaitAnyReturnsSignalledIndexOrTimesOut) {
    platform::Event a(false, false), b(false, false);
    platform::Event* both[] = {&a, &b};
    EXPECT_EQ(platform::Event::wait_any(both, 2, 5), -1);
    std::thread t([&] { b.set(); });
    EXPECT_EQ(platform::Event::wait_any(both, 2, platform::kInfinite), 1);
    t.join();
    EXPECT_FALSE(b.is_set());
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    platform::CriticalSection cs;
    cs.enter();
    cs.enter();
    bool other = true;
    std::thread([&] { other = cs.try_enter(); }).join();
    EXPECT_FALSE(other);
    cs.leave();
    cs.leave();
    std::thread([&] { other = cs.try_enter(); if (other) cs.leave(); }).join();
    EXPECT_TRUE(other);
}

} // namespace
