// The arena, the in-place buffer and free_contents give every block they
// take back. Where the default heap serves operator new its counters show
// it; the sanitizer builds check the same through their leak report.
#include "korvelx/collections/inplace.h"
#include "korvelx/collections/pointer_vectors.h"
#include "korvelx/utility/memory/block_arena.h"
#include "korvelx/utility/memory/default_heap.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

size_t live_blocks() {
    return kvl::default_heap().statistics().live_count;
}

TEST(DefaultHeapBlocks, ArenaAndBufferReturnEverythingTheyTook) {
    const size_t before = live_blocks();
    {
        kvl::BlockArena arena(256);
        for (int i = 0; i < 10; ++i)
            arena.allocate(200, 64);
        arena.intern_string("text");
        arena.reset();
        arena.allocate(1000, 8);
        arena.allocate(300, 128);
        kvl::inplace::Buffer buffer(1, 0, 128);
        buffer.intern_string("text");
        if (KVL_REPLACE_GLOBAL_NEW) {
            EXPECT_GE(live_blocks(), before + 4);
        }
    }
    EXPECT_EQ(live_blocks(), before);
}

TEST(DefaultHeapBlocks, FreeContentsReturnsEveryBlock) {
    std::vector<void*> blocks;
    blocks.reserve(4);
    const size_t before = live_blocks();
    blocks.push_back(::operator new(100));
    blocks.push_back(nullptr);
    blocks.push_back(::operator new(1));
    if (KVL_REPLACE_GLOBAL_NEW) {
        EXPECT_EQ(live_blocks(), before + 2);
    }
    kvl::free_contents(blocks);
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(live_blocks(), before);
}

} // namespace
