#include "korvelx/utility/memory/block_arena.h"
#include "byte_sizes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kvl_test::address;

struct Step {
    size_t size;
    size_t alignment;
    size_t block;  // index of the block that serves it
    size_t offset; // from that block's start
};

struct ArenaCase {
    const char* name;
    std::vector<Step> steps;
    size_t total;
    std::vector<size_t> block_sizes;
};

// Blocks start at the heap's 16-byte alignment, so offsets are exact.
TEST(BlockArena, BumpsWithinBlocksAndStartsNewOnes) {
    const ArenaCase cases[] = {
        {"second block when full", {{1000, 4, 0, 0}, {100, 4, 1, 0}}, 1100, {1024, 1024}},
        {"pads to the alignment", {{5, 1, 0, 0}, {4, 8, 0, 8}}, 12, {1024}},
        {"exact fit stays", {{1000, 4, 0, 0}, {24, 4, 0, 1000}, {1, 1, 1, 0}}, 1025, {1024, 1024}},
        {"oversized request gets its own block", {{4096, 4, 1, 0}, {8, 4, 2, 0}}, 4104, {1024, 4096, 1024}},
        {"padding before a move counts", {{1021, 1, 0, 0}, {8, 4, 1, 0}}, 1032, {1024, 1024}},
        {"alignment 0 is no alignment", {{3, 1, 0, 0}, {2, 0, 0, 3}}, 5, {1024}},
        {"zero bytes", {{0, 1, 0, 0}, {0, 16, 0, 0}}, 0, {1024}},
    };
    for (const ArenaCase& c : cases) {
        kvl::BlockArena arena(1024);
        std::vector<void*> results;
        for (const Step& s : c.steps)
            results.push_back(arena.allocate(s.size, s.alignment));
        EXPECT_EQ(arena.total(), c.total) << c.name;
        std::vector<size_t> sizes;
        for (const kvl::BlockArena::Block& b : arena.blocks())
            sizes.push_back(b.size);
        EXPECT_EQ(sizes, c.block_sizes) << c.name;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            ASSERT_LT(c.steps[i].block, arena.blocks().size()) << c.name;
            EXPECT_EQ(address(results[i]), address(arena.blocks()[c.steps[i].block].start) + c.steps[i].offset)
                << c.name << " step " << i;
        }
    }
}

// Blocks come from the heap at 16 bytes; a request for more must still be
// honoured when it is the first in a new block.
TEST(BlockArena, NewBlocksHonourAlignmentsAbove16) {
    const size_t alignments[] = {32, 64, 256, 4096, 48, 24};
    for (size_t alignment : alignments) {
        for (size_t size : {size_t{64}, size_t{3000}}) { // a regular and an oversized block
            kvl::BlockArena arena(1024);
            arena.allocate(1020, 1); // fill the first block
            void* p = arena.allocate(size, alignment);
            ASSERT_EQ(arena.blocks().size(), 2u) << alignment;
            const kvl::BlockArena::Block& block = arena.blocks()[1];
            EXPECT_EQ(address(p) % alignment, 0u) << "alignment " << alignment << " size " << size;
            EXPECT_LE(address(p) + size, address(block.start) + block.size) << alignment;
            std::memset(p, 0x5A, size);
        }
    }
}

// Random requests: every result aligned, inside its block, disjoint from the
// others (each is filled with its own byte and checked at the end), and the
// total is the sum of sizes and padding.
TEST(BlockArena, RandomRequestsAreAlignedDisjointAndCounted) {
    std::mt19937 random(99);
    const size_t alignments[] = {1, 2, 4, 8, 16, 32, 64, 128};
    kvl::BlockArena arena(16384);
    struct Piece {
        unsigned char* p;
        size_t size;
        unsigned char fill;
    };
    std::vector<Piece> pieces;
    size_t sizes = 0;
    for (int i = 0; i < 20000; ++i) {
        const size_t size = random() % 8 == 0 ? random() % 40000 : random() % 200;
        const size_t alignment = alignments[random() % 8];
        auto* p = static_cast<unsigned char*>(arena.allocate(size, alignment));
        ASSERT_EQ(address(p) % alignment, 0u);
        const kvl::BlockArena::Block& block = arena.blocks().back();
        ASSERT_GE(p, block.start);
        ASSERT_LE(p + size, block.start + block.size);
        const auto fill = static_cast<unsigned char>(i);
        std::memset(p, fill, size);
        pieces.push_back({p, size, fill});
        sizes += size;
    }
    for (const Piece& piece : pieces)
        for (size_t k = 0; k < piece.size; ++k)
            ASSERT_EQ(piece.p[k], piece.fill);
    EXPECT_GE(arena.total(), sizes);
    EXPECT_LT(arena.total() - sizes, pieces.size() * 256);
}

TEST(BlockArena, InternsEachDistinctTextOnce) {
    kvl::BlockArena arena(64);
    const char* a = arena.intern_string("Texture");
    EXPECT_STREQ(a, "Texture");
    EXPECT_EQ(arena.intern_string(std::string("Texture")), a);
    const char* lower = arena.intern_string("texture");
    EXPECT_NE(lower, a);
    EXPECT_STREQ(lower, "texture");
    EXPECT_STREQ(arena.intern_string(""), "");
    EXPECT_EQ(arena.total(), 8u + 8u + 1u);

    // Emptying the texts keeps the copies; the next request stores anew.
    arena.clear_texts();
    const char* again = arena.intern_string("Texture");
    EXPECT_NE(again, a);
    EXPECT_STREQ(a, "Texture");
}

TEST(BlockArena, ResetStartsOverWithOneBlock) {
    kvl::BlockArena arena(256);
    arena.allocate(1000, 8);
    arena.allocate(200, 8);
    arena.intern_string("name");
    arena.reset();
    ASSERT_EQ(arena.blocks().size(), 1u);
    EXPECT_EQ(arena.blocks()[0].size, 256u);
    EXPECT_EQ(arena.blocks()[0].cursor, arena.blocks()[0].start);
    EXPECT_EQ(arena.total(), 0u);
    arena.intern_string("name");
    EXPECT_EQ(arena.total(), 5u); // stored again after the reset
}

} // namespace
