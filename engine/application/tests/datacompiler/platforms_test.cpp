// Platform names and the byte-order rule of compiled blobs.
#include "datacompiler/platforms.h"

#include <gtest/gtest.h>

namespace {

TEST(CompilePlatforms, NamesAndByteSwapsFollowTheCodes) {
    const struct {
        int32_t host;
        int32_t target;
        const char* target_name;
        bool swap;
    } cases[] = {
        {0, 0, "win32", false}, {0, 1, "x360", true}, {0, 2, "ps3", true}, {1, 2, "ps3", false},
        {2, 0, "win32", true},  {7, 1, "x360", true}, {7, 0, "win32", false}, {0, 7, "", false},
        {0, -1, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(datacompiler::platform_name(c.target), c.target_name) << c.target;
        EXPECT_EQ(datacompiler::needs_byte_swap(c.host, c.target), c.swap) << c.host << " " << c.target;
    }
    EXPECT_EQ(datacompiler::version_file_path(1), "compiled\\x360\\compile_version.xml");
}

} // namespace
