#include "korvelx/utility/memory/memory_status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

TEST(SystemMemoryStatus, FiguresAreConsistent) {
    const kvl::SystemMemoryStatus status = kvl::system_memory_status();
    EXPECT_GT(status.total_physical, 0u);
    EXPECT_GT(status.available_physical, 0u);
    EXPECT_GE(status.total_physical, status.available_physical);
    EXPECT_EQ(status.used_physical, status.total_physical - status.available_physical);
    EXPECT_EQ(status.total_virtual, uint64_t{1} << 47);
    EXPECT_GT(status.available_virtual, 0u);
    EXPECT_GE(status.total_virtual, status.available_virtual);
    EXPECT_EQ(status.used_virtual, status.total_virtual - status.available_virtual);
    EXPECT_GT(status.used_virtual, 0u);
}

TEST(SystemMemoryStatus, MappingMemoryRaisesUsedAddressSpace) {
    const uint64_t before = kvl::system_memory_status().used_virtual;
    // Left untouched apart from one byte: address space, not physical memory.
    // From the C library, which maps a block this large: operator new takes
    // it from the default heap's reservation, which is already counted.
    const std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(std::malloc(256u << 20)), &std::free);
    ASSERT_NE(block.get(), nullptr);
    block.get()[0] = 1;
    const uint64_t during = kvl::system_memory_status().used_virtual;
    EXPECT_GE(during, before + (200u << 20));
    EXPECT_EQ(block.get()[0], 1);
}

} // namespace
