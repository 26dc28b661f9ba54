#include "application/debug_flags.h"

#include "korvelx/utility/error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

TEST(DebugFlags, OneAddressPerNameAndNoGrowthPastTheReservation) {
    DebugFlags flags;
    bool* show = flags.flag("show_decals");
    EXPECT_FALSE(*show);
    *show = true;
    EXPECT_EQ(flags.flag("show_decals"), show);
    for (int i = 1; i < 195; ++i) flags.flag(kvl::idstring(("flag_" + std::to_string(i)).c_str()));
    EXPECT_EQ(flags.size(), 195u);
    EXPECT_TRUE(*show); // no reallocation moved it
    try {
        flags.flag("one_too_many");
        FAIL() << "the 196th flag was accepted";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("engine/application/source/application:6486 "
                                             "_flags.size() < _flags.capacity() - 5"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(flags.size(), 195u);
}

TEST(DebugFlags, WalkingTheListWhileOtherThreadsAppendIsSafe) {
    DebugFlags flags;
    std::thread writer([&] {
        for (int i = 0; i < 150; ++i) flags.flag(kvl::idstring(("threaded_" + std::to_string(i)).c_str()));
    });
    for (int round = 0; round < 50; ++round) flags.for_each([](kvl::idstring, bool& value) { value = !value; });
    writer.join();
    EXPECT_EQ(flags.size(), 150u);
}

} // namespace
