// The working set from a statm file: its second number in pages.
#include "platform/system/working_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

TEST(WorkingSet, IsTheResidentPagesOfTheStatmFile) {
    const std::string path = ::testing::TempDir() + "working_set_statm";
    std::ofstream(path) << "5000 1234 300 10 0 900 0\n";
    EXPECT_EQ(platform::working_set_bytes(path), 1234u * uint64_t(sysconf(_SC_PAGESIZE)));
    std::ofstream(path) << "garbage\n";
    EXPECT_EQ(platform::working_set_bytes(path), 0u);
    std::remove(path.c_str());
    EXPECT_EQ(platform::working_set_bytes(path), 0u);
    // The process's own: at least what this test holds.
    EXPECT_GT(platform::working_set_bytes(), 1024u * 1024u);
}

} // namespace
