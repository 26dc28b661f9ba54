#pragma once
// A growing bump allocator over blocks from the default heap, for structures
// whose many small pieces live and die together: nothing is freed one by one,
// the whole arena is reset or destroyed at once. Belongs to one thread.
#include "korvelx/collections/interned_texts.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace kvl {

class BlockArena {
public:
    struct Block {
        unsigned char* start;
        unsigned char* cursor; // first free byte
        size_t size;           // bytes obtained for the block
        size_t alignment;      // asked of the heap for the block
    };

    explicit BlockArena(size_t block_size);
    ~BlockArena();
    BlockArena(const BlockArena&) = delete;
    BlockArena& operator=(const BlockArena&) = delete;

    // size bytes at the alignment, from the current block or a new one.
    void* allocate(size_t size, size_t alignment);
    // The arena's one copy of text.
    const char* intern_string(std::string_view text);
    // Forgets the interned texts; their copies stay until reset.
    void clear_texts() { _texts.clear(); }
    // Frees every block and text and starts again with one block.
    void reset();

    // Bytes handed out, alignment padding included.
    size_t total() const { return _total; }
    size_t block_size() const { return _block_size; }
    // In order of creation; the last is the current block.
    const std::vector<Block>& blocks() const { return _blocks; }

private:
    void add_block(size_t bytes, size_t alignment);
    void free_blocks();

    size_t _total = 0;
    size_t _block_size;
    std::vector<Block> _blocks;
    InternedTexts _texts;
};

} // namespace kvl
