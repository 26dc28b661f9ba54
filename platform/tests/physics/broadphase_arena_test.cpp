#include "platform/physics/nx_broadphase_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace broadphase_arena_test {

std::uintptr_t at(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Proxies (111 bytes as Bullet asks) and nodes (79) taken in turn: each
// size lies after the last piece of its size, in places of 16-byte steps.
TEST(BroadphaseArena, PiecesOfOneSizeLieSideBySideWhateverComesBetween) {
    nxbt::BroadphaseArena arena;
    std::vector<void*> proxies, nodes;
    {
        const nxbt::BroadphaseArena::Scope placed(arena);
        for (int i = 0; i < 40; ++i) {
            proxies.push_back(nxbt::BroadphaseArena::take(111));
            nodes.push_back(nxbt::BroadphaseArena::take(79));
            nodes.push_back(nxbt::BroadphaseArena::take(79));
        }
    }
    for (size_t i = 1; i < proxies.size(); ++i)
        EXPECT_EQ(at(proxies[i]) - at(proxies[i - 1]), 112u) << i;
    for (size_t i = 1; i < nodes.size(); ++i)
        EXPECT_EQ(at(nodes[i]) - at(nodes[i - 1]), 80u) << i;
    for (void* p : proxies)
        EXPECT_TRUE(nxbt::BroadphaseArena::give(p));
    for (void* p : nodes)
        EXPECT_TRUE(nxbt::BroadphaseArena::give(p));
}

TEST(BroadphaseArena, AFreedPieceComesBackLowestFirstAndOnlyInsideAScope) {
    using Arena = nxbt::BroadphaseArena;
    Arena arena;
    std::vector<void*> pieces;
    {
        const Arena::Scope placed(arena);
        for (int i = 0; i < 10; ++i)
            pieces.push_back(Arena::take(79));
        // Larger requests go to the heap.
        EXPECT_EQ(Arena::take(4096), nullptr);
    }
    // Outside a scope nothing comes from an arena.
    EXPECT_EQ(Arena::take(79), nullptr);
    for (size_t i : {7u, 2u, 5u})
        EXPECT_TRUE(Arena::give(pieces[i]));
    void* fresh = nullptr;
    {
        const Arena::Scope placed(arena);
        for (size_t i : {2u, 5u, 7u})
            EXPECT_EQ(Arena::take(79), pieces[i]) << i;
        fresh = Arena::take(79);
    }
    EXPECT_EQ(at(fresh) - at(pieces[9]), 80u);
    pieces.push_back(fresh);
    for (void* p : pieces)
        EXPECT_TRUE(Arena::give(p));
    int foreign = 0;
    EXPECT_FALSE(Arena::give(&foreign));
}

} // namespace broadphase_arena_test
