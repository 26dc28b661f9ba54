#include "platform/threads/critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool try_from_other_thread(platform::CriticalSection& cs) {
    bool entered = false;
    std::thread([&] {
        entered = cs.try_enter();
        if (entered)
            cs.leave();
    }).join();
    return entered;
}

// The owner's nested enters only count: another thread stays out until the
// last leave, and try_enter by the owner nests too.
TEST(CriticalSectionTest, RecursionHoldsUntilTheLastLeave) {
    platform::CriticalSection cs;
    cs.enter();
    ASSERT_TRUE(cs.try_enter());
    cs.enter();
    for (int open = 3; open > 0; --open) {
        EXPECT_FALSE(try_from_other_thread(cs)) << open << " enters still open";
        cs.leave();
    }
    EXPECT_TRUE(try_from_other_thread(cs));
    // Free again for this thread as well, at depth one.
    ASSERT_TRUE(cs.try_enter());
    EXPECT_FALSE(try_from_other_thread(cs));
    cs.leave();
}

// Many threads increment a plain counter under the lock, some through nested
// enters; the total is exact. Spin count 0 sends every contended enter to
// sleep, 4000 lets most of them spin.
TEST(CriticalSectionTest, ManyThreadsCountExactly) {
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 20000;
    for (unsigned spin : {0u, 4000u}) {
        platform::CriticalSection cs(spin);
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < ROUNDS; ++i) {
                    platform::ScopedLock outer(cs);
                    if ((i + t) % 3 == 0) {
                        platform::ScopedLock inner(cs);
                        ++counter;
                    } else {
                        ++counter;
                    }
                }
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(counter, long(THREADS) * ROUNDS) << "spin count " << spin;
    }
}

// A thread that waits through a long hold sleeps, and the leave wakes it: it
// gets the lock after the leave, promptly, and sees what the owner wrote.
TEST(CriticalSectionTest, WaiterWokenAfterLongHold) {
    for (unsigned spin : {0u, 4000u}) {
        platform::CriticalSection cs(spin);
        int written = 0;
        std::atomic<bool> started{false};
        Clock::time_point released;
        Clock::time_point entered;
        int seen = -1;
        cs.enter();
        std::thread waiter([&] {
            started = true;
            cs.enter();
            entered = Clock::now();
            seen = written;
            cs.leave();
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        written = 42;
        released = Clock::now();
        cs.leave();
        waiter.join();
        EXPECT_EQ(seen, 42);
        EXPECT_GE(entered, released);
        EXPECT_LT(entered - released, std::chrono::seconds(2)) << "spin count " << spin;
    }
}

// Several sleepers are each woken in turn: none is left asleep.
TEST(CriticalSectionTest, EverySleeperWakes) {
    platform::CriticalSection cs(0);
    std::atomic<int> done{0};
    cs.enter();
    std::vector<std::thread> waiters;
    for (int t = 0; t < 6; ++t)
        waiters.emplace_back([&] {
            platform::ScopedLock lock(cs);
            ++done;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(done.load(), 0);
    cs.leave();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(done.load(), 6);
}

} // namespace
