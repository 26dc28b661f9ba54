#include "platform/memory/virtual_memory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <vector>

namespace {

struct Range {
    uintptr_t start;
    size_t size;
};

std::vector<Range> free_ranges(uintptr_t* end = nullptr) {
    std::vector<Range> ranges;
    ranges.reserve(4096);
    const uintptr_t stop = platform::survey_free_address_space(
        [](uintptr_t start, size_t size, void* user) {
            static_cast<std::vector<Range>*>(user)->push_back({start, size});
        },
        &ranges);
    if (end != nullptr)
        *end = stop;
    return ranges;
}

bool is_free(const std::vector<Range>& ranges, uintptr_t address) {
    for (const Range& r : ranges)
        if (address >= r.start && address < r.start + r.size)
            return true;
    return false;
}

TEST(VirtualMemory, CommittedPagesAreUsableAndReadZeroAfterDecommit) {
    const size_t size = 4 * 1024 * 1024;
    auto* base = static_cast<unsigned char*>(platform::reserve_address_space(size));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(platform::commit_memory(base, size / 2));
    std::memset(base, 0x5A, size / 2);
    EXPECT_EQ(base[size / 2 - 1], 0x5A);
    ASSERT_TRUE(platform::decommit_memory(base, size / 2));
    ASSERT_TRUE(platform::commit_memory(base, size / 2));
    EXPECT_EQ(base[0], 0);
    EXPECT_EQ(base[size / 2 - 1], 0);
    EXPECT_TRUE(platform::release_address_space(base, size));
}

// A commit maps its pages at once, so a heap that trims and grows again does
// not take a page fault for every page it touches.
TEST(VirtualMemory, CommittedPagesAreResidentBeforeTheFirstTouch) {
#if defined(MADV_POPULATE_WRITE)
    const size_t page = platform::page_size();
    const size_t size = 1024 * 1024;
    auto* base = static_cast<unsigned char*>(platform::reserve_address_space(size));
    ASSERT_NE(base, nullptr);
    // A kernel older than the advice (or a sandbox that refuses it) leaves
    // the pages to fault in as they are touched, which is still correct.
    ASSERT_TRUE(platform::commit_memory(base, page));
    if (madvise(base, page, MADV_POPULATE_WRITE) != 0) {
        platform::release_address_space(base, size);
        GTEST_SKIP() << "this kernel refuses the populate advice";
    }
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(platform::commit_memory(base, size));
        std::vector<unsigned char> resident(size / page);
        ASSERT_EQ(mincore(base, size, resident.data()), 0);
        size_t count = 0;
        for (unsigned char r : resident)
            count += r & 1;
        EXPECT_EQ(count, resident.size()) << "round " << round;
        ASSERT_TRUE(platform::decommit_memory(base, size));
    }
    EXPECT_TRUE(platform::release_address_space(base, size));
#else
    GTEST_SKIP() << "this kernel's headers have no populate advice";
#endif
}

TEST(VirtualMemory, SurveyListsGapsInOrderUpToTheTopOfUserSpace) {
    uintptr_t end = 0;
    const std::vector<Range> ranges = free_ranges(&end);
    ASSERT_FALSE(ranges.empty());
    EXPECT_EQ(end, uintptr_t(1) << 47);
    for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_GT(ranges[i].start, ranges[i - 1].start + ranges[i - 1].size - 1);
    EXPECT_GE(ranges.front().start, 4096u);

    // A reservation is no longer free address space; released, it is again.
    const size_t size = 64 * 1024 * 1024;
    void* reserved = platform::reserve_address_space(size);
    ASSERT_NE(reserved, nullptr);
    const uintptr_t middle = reinterpret_cast<uintptr_t>(reserved) + size / 2;
    EXPECT_FALSE(is_free(free_ranges(), middle));
    ASSERT_TRUE(platform::release_address_space(reserved, size));
    EXPECT_TRUE(is_free(free_ranges(), middle));
}

} // namespace
