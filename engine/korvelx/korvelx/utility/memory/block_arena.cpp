#include "korvelx/utility/memory/block_arena.h"

#include "korvelx/utility/memory/heap.h"
#include "korvelx/utility/memory/alignment.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace kvl {

namespace {

// Blocks come from the default heap with at least this alignment.
constexpr size_t kHeapAlignment = 16;

} // namespace

BlockArena::BlockArena(size_t block_size) : _block_size(block_size) {
    add_block(_block_size, kHeapAlignment);
}

BlockArena::~BlockArena() {
    free_blocks();
}

void BlockArena::add_block(size_t bytes, size_t alignment) {
    // Room for the record first, so a block is never obtained and then lost.
    if (_blocks.size() == _blocks.capacity())
        _blocks.reserve(std::max<size_t>(4, _blocks.capacity() * 2));
    alignment = std::max(alignment, kHeapAlignment);
    auto* first = static_cast<unsigned char*>(allocate_aligned(std::max<size_t>(bytes, 1), alignment));
    _blocks.push_back(Block{first, first, bytes, alignment});
}

void* BlockArena::allocate(size_t size, size_t alignment) {
    bool fits = false;
    if (!_blocks.empty()) { // empty only when a reset failed to get its block
        Block& current = _blocks.back();
        const size_t padding = padding_for(reinterpret_cast<uintptr_t>(current.cursor), alignment);
        // The padding counts as handed out even when the request then moves on.
        _total += padding;
        const size_t used = static_cast<size_t>(current.cursor - current.start) + padding;
        fits = size <= _block_size && used + size <= _block_size;
        if (fits)
            current.cursor += padding;
    }
    if (!fits) {
        // A new block starts at the heap's alignment; larger power-of-two
        // alignments are asked of the heap, others get room to pad.
        const bool heap_aligns = is_power_of_two(alignment);
        const size_t slack = heap_aligns || alignment <= 1 ? 0 : alignment - 1;
        add_block(std::max(size + slack, _block_size), heap_aligns ? alignment : kHeapAlignment);
        Block& fresh = _blocks.back();
        const size_t padding = padding_for(reinterpret_cast<uintptr_t>(fresh.cursor), alignment);
        fresh.cursor += padding;
        _total += padding;
    }

    Block& block = _blocks.back();
    void* result = block.cursor;
    block.cursor += size;
    _total += size;
    return result;
}

const char* BlockArena::intern_string(std::string_view text) {
    return _texts.intern(text, [this](size_t bytes) { return allocate(bytes, 1); });
}

void BlockArena::reset() {
    free_blocks();
    _texts.clear();
    _total = 0;
    add_block(_block_size, kHeapAlignment);
}

void BlockArena::free_blocks() {
    // The operator delete that pairs with allocate_aligned: the default heap
    // when it serves operator new, the C library's aligned blocks otherwise.
    for (const Block& block : _blocks) {
        if (block.alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            ::operator delete(block.start, std::align_val_t(block.alignment));
        else
            ::operator delete(block.start);
    }
    _blocks.clear();
}

} // namespace kvl
