#include "platform/process/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The "threadsafe" death-test style starts this binary again with known arguments.
TEST(CommandLineDeathTest, JoinsArgumentsWithSingleSpaces) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::fputs(platform::command_line().c_str(), stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "platform_tests( [^ ]+)* --gtest_filter=CommandLineDeathTest\\.JoinsArgumentsWithSingleSpaces "
        "--gtest_internal_run_death_test=[^ ]*$");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
