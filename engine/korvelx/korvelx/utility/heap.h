#pragma once
// The heap interface. Every allocation of the engine goes through a HeapBase:
// the program-wide default heap (default_heap.h) or a named heap of the heap
// manager. Sizes and counters are machine words; blocks are aligned to at
// least 16 bytes, which operator new needs on x86-64.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kvl {

// Allocation kinds: each allocation and release names one. Only the debug
// heap stores and checks them.
enum AllocationKind : uint32_t {
    ALLOCATION_ALLOCATE = 0,
    ALLOCATION_MALLOC = 1,
    ALLOCATION_MEMALIGN = 2,
    ALLOCATION_REALLOC = 3,
    ALLOCATION_CALLOC = 4,
    ALLOCATION_NEW = 5,
    ALLOCATION_NEW_ARRAY = 6,
};

enum ReleaseKind : uint32_t {
    RELEASE_DEALLOCATE = 0,
    RELEASE_FREE = 1,
    RELEASE_DELETE = 2,
    RELEASE_DELETE_ARRAY = 3,
};

// Texts that messages print for the kinds ("Unknown" past the table).
const char* allocation_kind_name(uint32_t kind);
const char* release_kind_name(uint32_t kind);
// The release kind that matches an allocation kind (4 for unknown kinds,
// which no release uses).
uint32_t expected_release_kind(uint32_t allocation_kind);

// Bits of the flags argument of HeapBase::allocate.
enum AllocateFlags : uint32_t {
    ALLOCATEFLAG_ALIGNMENT = 1u << 0, // use the given alignment when it is larger than the default
    ALLOCATEFLAG_FILL = 1u << 1,      // fill newly obtained bytes with the given fill byte
};

// Counters a heap keeps; public and updated with every allocation and release.
// The four times are kept by the debug heap only.
struct HeapStatistics {
    size_t live_count = 0;
    size_t live_bytes = 0;
    size_t live_chunk_bytes = 0;
    size_t total_allocations = 0;
    size_t peak_count = 0;
    size_t peak_bytes = 0;
    size_t peak_chunk_bytes = 0;
    float allocate_time = 0.0f;
    float deallocate_time = 0.0f;
    float allocator_allocate_time = 0.0f;
    float allocator_release_time = 0.0f;
};

// Size class of a size: its bit length (class k holds 2^(k-1) .. 2^k - 1).
// Class 0 stays empty; sizes from 2^62 up share the last class.
constexpr int HEAP_SIZE_CLASSES = 64;
constexpr int heap_size_class(size_t size) {
    int bits = 0;
    while (size != 0 && bits < HEAP_SIZE_CLASSES - 1) {
        ++bits;
        size >>= 1;
    }
    return bits;
}

// Filled by HeapBase::analyze.
struct HeapAnalysis {
    bool free_only = false; // set by the caller: visit only free chunks and the top
    size_t used_count = 0;
    size_t used_bytes = 0;
    size_t used_largest = 0;
    size_t used_smallest = SIZE_MAX;
    size_t used_counts[HEAP_SIZE_CLASSES] = {};
    size_t used_sizes[HEAP_SIZE_CLASSES] = {};
    size_t free_count = 0;
    size_t free_bytes = 0;
    size_t free_largest = 0;
    size_t free_smallest = SIZE_MAX;
    size_t free_counts[HEAP_SIZE_CLASSES] = {};
    size_t free_sizes[HEAP_SIZE_CLASSES] = {};
    size_t top_size = 0;
};

// Given to HeapBase::dump_memory.
struct HeapDumpConfig {
    uint8_t min_state_tag = 0;
    std::FILE* file = nullptr; // null: the debug heap opens "mem_dump_%03d.txt" itself
    size_t matched_count = 0;  // written by the heap
    size_t matched_bytes = 0;  // written by the heap
};

class HeapBase {
public:
    virtual ~HeapBase() = default;

    // count * element_size bytes; with `old` set, resizes that allocation.
    // Returns null when the out-of-memory callback gives up.
    virtual void* allocate(uint32_t kind, void* old, size_t count, size_t element_size, size_t alignment,
                           uint8_t fill, uint32_t flags) = 0;
    virtual void deallocate(uint32_t kind, void* pointer) = 0;
    // Usable size (release heap) or requested size (debug heap); 0 for null.
    virtual size_t allocation_size(const void* pointer) = 0;
    virtual uint8_t obtain_state_tag() = 0;
    virtual void dump_memory(HeapDumpConfig* config) = 0;
    virtual size_t check_corruption(uint8_t min_state_tag) = 0;
    virtual void analyze(HeapAnalysis* analysis) = 0;
};

// Called when a heap's allocator cannot serve a request; true means try once more.
using OutOfMemoryCallback = bool (*)(HeapBase* heap, size_t requested_bytes, void* user_data);

// Program-wide allocation, all on the default heap with kind 0.
// Failure throws OOMException "Out of main memory".
void* allocate_aligned(size_t size, size_t alignment);
void* reallocate(void* pointer, size_t size);
size_t allocation_size(const void* pointer);

// The program-wide heap behind operator new (declared in default_heap.h).
class DefaultHeap;
DefaultHeap& default_heap();

} // namespace kvl
