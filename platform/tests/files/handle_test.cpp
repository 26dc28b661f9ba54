#include "platform/files/handle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(CloseHandle, ClosesTheDescriptorAndIgnoresTheInvalidHandle) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_TRUE(platform::close_handle(ends[1]));
    EXPECT_EQ(fcntl(ends[1], F_GETFD), -1);
    // With the write end gone the reader sees end of file.
    char byte;
    EXPECT_EQ(read(ends[0], &byte, 1), 0);
    EXPECT_TRUE(platform::close_handle(ends[0]));
    EXPECT_TRUE(platform::close_handle(platform::INVALID_HANDLE));
}

} // namespace
