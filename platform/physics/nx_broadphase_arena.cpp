#include "platform/physics/nx_broadphase_arena.h"

#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace {

// Proxies and nodes, with Bullet's alignment header: larger requests (the
// pair cache's arrays) go to the heap.
constexpr size_t kLargestPiece = 256;
constexpr size_t kBlockSize = 16 * 1024;
constexpr size_t kPieceAlign = 16;

// A block holds pieces of one size, which it names: a piece needs no header.
struct ArenaBlock {
    const char* begin;
    nxbt::BroadphaseArena* arena;
    size_t size;
};

// Pieces are given back from the step thread too.
std::mutex& arena_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Every arena's blocks, by address.
std::vector<ArenaBlock>& arena_blocks() {
    static std::vector<ArenaBlock> blocks;
    return blocks;
}
thread_local nxbt::BroadphaseArena* arena_open = nullptr;

// Free pieces wait in a heap whose top is the lowest address: the pieces of
// actors made in turn keep that order after others have gone.
bool lower_first(const void* a, const void* b) { return std::greater<const void*>()(a, b); }

} // namespace

namespace nxbt {

BroadphaseArena::~BroadphaseArena() {
    std::vector<char*> blocks;
    {
        std::lock_guard lock(arena_mutex());
        std::erase_if(arena_blocks(), [this](const ArenaBlock& b) { return b.arena == this; });
        blocks.swap(_blocks);
    }
    // Outside the scope and the list: the heap takes them back.
    for (char* block : blocks)
        btAlignedFree(block);
}

BroadphaseArena::Scope::Scope(BroadphaseArena& arena) : _outer(arena_open) { arena_open = &arena; }
BroadphaseArena::Scope::~Scope() { arena_open = _outer; }

void* BroadphaseArena::take(size_t size) {
    BroadphaseArena* arena = arena_open;
    if (!arena || size > kLargestPiece)
        return nullptr;
    // The block itself comes from the heap, not from the arena.
    arena_open = nullptr;
    void* piece = arena->takeHere(size);
    arena_open = arena;
    return piece;
}

void* BroadphaseArena::takeHere(size_t size) {
    size = (size + kPieceAlign - 1) / kPieceAlign * kPieceAlign;
    std::lock_guard lock(arena_mutex());
    auto list = std::find_if(_free.begin(), _free.end(), [size](const FreePieces& f) { return f.size == size; });
    if (list != _free.end() && !list->pieces.empty()) {
        std::pop_heap(list->pieces.begin(), list->pieces.end(), lower_first);
        void* piece = list->pieces.back();
        list->pieces.pop_back();
        return piece;
    }
    if (list == _free.end()) {
        _free.push_back({size, {}});
        list = _free.end() - 1;
    }
    if (list->freshLeft < size) {
        auto* block = static_cast<char*>(btAlignedAlloc(static_cast<int>(kBlockSize), static_cast<int>(kPieceAlign)));
        if (!block)
            return nullptr;
        _blocks.push_back(block);
        list->fresh = block;
        list->freshLeft = kBlockSize;
        std::vector<ArenaBlock>& blocks = arena_blocks();
        const ArenaBlock entry{block, this, size};
        blocks.insert(std::upper_bound(blocks.begin(), blocks.end(), entry,
                                       [](const ArenaBlock& a, const ArenaBlock& b) { return a.begin < b.begin; }),
                      entry);
    }
    char* piece = list->fresh;
    list->fresh += size;
    list->freshLeft -= size;
    return piece;
}

bool BroadphaseArena::give(void* memory) {
    const char* at = static_cast<const char*>(memory);
    std::lock_guard lock(arena_mutex());
    const std::vector<ArenaBlock>& blocks = arena_blocks();
    auto after = std::upper_bound(blocks.begin(), blocks.end(), at,
                                  [](const char* p, const ArenaBlock& b) { return p < b.begin; });
    if (after == blocks.begin())
        return false;
    const ArenaBlock& block = *(after - 1);
    if (at >= block.begin + kBlockSize)
        return false;
    for (FreePieces& list : block.arena->_free)
        if (list.size == block.size) {
            list.pieces.push_back(memory);
            std::push_heap(list.pieces.begin(), list.pieces.end(), lower_first);
            break;
        }
    return true;
}

} // namespace nxbt
