#pragma once
// The debug heap's block: every allocation of Heap<1> is wrapped as
//
//   0  magic 0xC1C2C3C4        8  requested size (32-bit)
//   4  log2 of the alignment   12 header size H (32-bit)
//   5  allocation kind         16 .. H-4  guard of 0xB4 (when H > 16)
//   6  state tag               H-4 header size H again
//   7  call-stack depth (0)    H  user bytes, then a tail of 0xAF
//
// H is the larger of 16 and the alignment; the tail brings the block to a
// multiple of 16 with at least 5 guard bytes. Block start = user pointer
// minus the 32-bit word stored just before it.
#include "korvelx/utility/memory/heap.h"

#include <cstddef>
#include <cstdint>

namespace kvl {

template <int Debug>
struct HeapUtils;

template <>
struct HeapUtils<1> {
    static constexpr uint32_t MAGIC = 0xC1C2C3C4u;
    static constexpr uint8_t PRE_GUARD = 0xB4;
    static constexpr uint8_t POST_GUARD = 0xAF;
    static constexpr uint8_t NEW_FILL = 0x99;
    static constexpr uint32_t MAX_CALLSTACK_DEPTH = 60;

    static size_t header_size(size_t alignment) { return alignment > 16 ? alignment : 16; }
    static size_t tail_size(size_t header_and_user) {
        size_t tail = 16 - header_and_user % 16;
        return tail <= 4 ? tail + 16 : tail;
    }
    static size_t block_size(size_t header, size_t user_size) {
        return header + user_size + tail_size(header + user_size);
    }

    // Writes the header and the guards of a block; returns the user pointer.
    static void* set_debug_info(void* block, size_t alignment, uint32_t kind, uint8_t state_tag, size_t user_size,
                                size_t header);
    // Checks magic, alignment, depth and guards; prints what is wrong and
    // asserts. Returns the number of errors.
    static size_t verify_debug_info(const void* user);
    // Prints the mismatch and breaks when the release kind does not fit.
    static void check_deallocation_type(uint32_t allocation_kind, uint32_t release_kind);

    static unsigned char* block_start(const void* user);
    static uint32_t user_size(const void* block);
    static uint32_t stored_header_size(const void* block);
    static size_t alignment(const void* block);
    static uint32_t kind(const void* block);
    static uint8_t state_tag(const void* block);
};

} // namespace kvl
