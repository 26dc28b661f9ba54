#pragma once
// Room for the broadphase proxies and tree nodes of a scene's actors in one
// world, pieces of one size after the last one's: proxies beside proxies,
// nodes beside nodes, in the order the actors were made. Bullet allocates
// them one at a time, among everything else the game allocates as its units
// are made, and its bounding-box pass then walks them scattered. While a
// scope is open on a thread, Bullet's small allocations on that thread come
// from the arena; a freed piece goes back to its arena for a later piece of
// its size, the lowest first. Bullet's memory reaches the arena only through
// the SDK's own allocation functions, so only when the SDK has an allocator.
#include <cstddef>
#include <vector>

namespace nxbt {

class BroadphaseArena {
public:
    BroadphaseArena() = default;
    // Bullet gave every piece back before (the broadphases go first).
    ~BroadphaseArena();
    BroadphaseArena(const BroadphaseArena&) = delete;
    BroadphaseArena& operator=(const BroadphaseArena&) = delete;

    class Scope {
    public:
        explicit Scope(BroadphaseArena& arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        BroadphaseArena* _outer;
    };

    // For the SDK's allocation functions: a piece of the open scope's arena,
    // or null (no scope, or too large a request).
    static void* take(size_t size);
    // True when the memory was an arena's piece, now given back to it.
    static bool give(void* memory);

private:
    struct FreePieces {
        size_t size;
        std::vector<void*> pieces;
        char* fresh = nullptr;
        size_t freshLeft = 0;
    };
    void* takeHere(size_t size);

    std::vector<char*> _blocks;
    std::vector<FreePieces> _free;
};

} // namespace nxbt
