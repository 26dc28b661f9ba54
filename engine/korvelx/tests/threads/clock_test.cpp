#include "korvelx/utility/threads/clock.h"
#include "korvelx/utility/timers/stopwatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

TEST(Clock, PinningOnlyForExactlyTrue) {
    EXPECT_TRUE(kvl::clock_pinning_from_setting("true"));
    for (const char* value : {"", "True", "TRUE", "true ", " true", "1", "yes"})
        EXPECT_FALSE(kvl::clock_pinning_from_setting(value)) << '"' << value << '"';
}

TEST(Clock, CounterAdvancesAtTheStatedFrequency) {
    int64_t frequency = 0, a = 0, b = 0;
    ASSERT_TRUE(kvl::query_performance_frequency(&frequency));
    EXPECT_EQ(frequency, 1000000000);
    ASSERT_TRUE(kvl::query_performance_counter(&a));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(kvl::query_performance_counter(&b));
    EXPECT_GE(b - a, frequency / 500);
}

TEST(Stopwatch, StartsNowAndMeasuresBothWays) {
    kvl::Stopwatch watch;
    EXPECT_EQ(watch.frequency(), 1000000000);
    EXPECT_LE(watch.start(), watch.current());
    int64_t later = 0;
    EXPECT_EQ(watch.now(&later), &later);
    EXPECT_GE(later, watch.start());
    EXPECT_DOUBLE_EQ(watch.seconds_between(watch.start() + 500000000, watch.start()), 0.5);
    EXPECT_DOUBLE_EQ(watch.seconds_between(watch.start(), watch.start() + 250000000), -0.25);
}

TEST(ScopedTimeAccumulator, AddsItsScopeOnceAlsoWhenLeftByException) {
    float total = 0.0f;
    {
        kvl::ScopedTimeAccumulator time(&total);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const float first = total;
    EXPECT_GE(first, 0.0019f);
    try {
        kvl::ScopedTimeAccumulator time(&total);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_GE(total, first + 0.0019f);
}

} // namespace
