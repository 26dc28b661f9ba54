#include "platform/files/executable_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(ExecutablePath, NamesThisTestProgram) {
    const std::string path = platform::executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("platform_tests"), std::string::npos) << path;
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
}
