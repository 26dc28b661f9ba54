#pragma once
// The heap interface. Every allocation of the engine goes through a HeapBase:
// the program-wide default heap (default_heap.h) or a named heap of the heap
// manager. Sizes and counters are machine words; blocks are aligned to at
// least 16 bytes, which operator new needs on x86-64.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {
class CriticalSection;
}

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

// Counters a heap keeps, read as a copy through statistics(). The four times
// are kept by the debug heap only. With a thread cache (the default heap) the
// live figures are exact whenever they are read, while the peaks are lifted at
// refills, flushes and reads and may lag by up to what one thread caches.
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

class SegmentAllocator;
namespace heap_cache {
struct ThreadCache;
}

// A heap over one segment allocator instance. Heap<0> is the release heap,
// which hands out the allocator's memory directly; Heap<1> is the debug heap,
// which wraps every allocation in a guarded block and checks it.
template <int Debug>
class Heap : public HeapBase {
public:
    static constexpr size_t RESERVE_BLOCK_SIZE = 128 * 1024;
    static char* growth_failure() { return reinterpret_cast<char*>(~uintptr_t(0)); }

    Heap() = default;
    ~Heap() override;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // Creates the allocator over [address, address + size). Refuses a second
    // initialisation, a null address, a zero size and a region too small.
    bool initialize(const char* name, void* address, size_t size);

    void* allocate(uint32_t kind, void* old, size_t count, size_t element_size, size_t alignment, uint8_t fill,
                   uint32_t flags) override;
    void deallocate(uint32_t kind, void* pointer) override;
    size_t allocation_size(const void* pointer) override;
    uint8_t obtain_state_tag() override;
    void dump_memory(HeapDumpConfig* config) override;
    size_t check_corruption(uint8_t min_state_tag) override;
    void analyze(HeapAnalysis* analysis) override;

    // The allocator's growth request: positive grows, negative gives back, 0
    // asks for the current end. Returns growth_failure() when it cannot.
    virtual char* morecore(ptrdiff_t increment);

    const char* name() const { return _name; }
    void* base() const { return _base; }
    size_t size() const { return _size; }
    bool initialized() const { return _initialized; }
    size_t default_alignment() const { return _default_alignment; }
    platform::CriticalSection* lock() const { return _lock; }
    uint8_t state_tag() const { return _state_tag; }
    // A copy of the counters, taken under the heap's lock.
    HeapStatistics statistics() const;
    void set_out_of_memory_callback(OutOfMemoryCallback callback, void* user_data) {
        _out_of_memory = callback;
        _out_of_memory_user_data = user_data;
    }
    OutOfMemoryCallback out_of_memory_callback() const { return _out_of_memory; }

    // The standard out-of-memory callback of this flavour: frees the reserve
    // block, registers the memory report with the crash handler and throws
    // OOMException "Out of memory in heap <name>".
    [[noreturn]] static bool standard_out_of_memory(HeapBase* heap, size_t requested_bytes, void* user_data);
    // Prints the memory report of the last heap that ran out of memory.
    static void report_out_of_memory();

protected:
    char _name[16] = "Unnamed";
    void* _base = nullptr;
    size_t _size = 0;
    // Changed under the lock only; with a thread cache, the counts of the
    // threads' caches add to it.
    HeapStatistics _statistics;
    OutOfMemoryCallback _out_of_memory = nullptr;
    void* _out_of_memory_user_data = nullptr;
    bool _initialized = false;
    size_t _default_alignment = 16;
    platform::CriticalSection* _lock = nullptr;
    SegmentAllocator* _mspace = nullptr;
    uint8_t _state_tag = 0;
    void* _reserve_block = nullptr;

    static char* grow(ptrdiff_t increment, void* user_data);
    // The common steps of destruction; derived heaps run them before they
    // give their memory back.
    void finish();
    void count_allocation(size_t bytes, size_t chunk_bytes);
    void count_release(size_t bytes, size_t chunk_bytes);
    void* out_of_memory_retry(size_t requested, void* old, size_t bytes, size_t alignment);
    void* allocator_call(void* old, size_t bytes, size_t alignment);

    // ---- The per-thread front cache (release heaps that ask for it) ----
    // Blocks of up to 8 KB are kept per thread in bins of exact chunk sizes;
    // a hit takes no lock and no atomic read-modify-write. Needs a lock.
    // [low, high) is the heap's reservation: releases outside it go to the
    // allocator's misuse check. A cached heap is destroyed only once the
    // other threads that used it have ended.
    void enable_thread_cache(const void* low, const void* high);
    bool cache_enabled() const { return _cache_slot >= 0; }
    void* cached_allocate_slowly(size_t bytes, uint8_t fill, uint32_t flags);
    // The paths of the release heap that take the lock.
    void* locked_allocate(uint32_t kind, void* old, size_t count, size_t element_size, size_t alignment,
                          uint8_t fill, uint32_t flags);
    void locked_deallocate(uint32_t kind, void* pointer);
    bool cached_release_slowly(void* pointer);
    void cache_attach_or_flush(heap_cache::ThreadCache& cache);
    void cache_flush_bin(heap_cache::ThreadCache& cache, int bin, uint32_t keep);
    void cache_flush_all(heap_cache::ThreadCache& cache);
    void cache_detach(heap_cache::ThreadCache& cache);
    void cache_detach_all();
    void cache_out_of_memory_flush();
    // Under the lock: the counters with every cache's counts added, peaks lifted.
    HeapStatistics cache_total_statistics();
    void cache_note(heap_cache::ThreadCache& cache);
    void cache_lift_peaks();
    void cache_adjust_analysis(HeapAnalysis* analysis, const size_t* used_by_step, size_t big_smallest,
                               size_t big_largest);
    void cache_counted_blocks(size_t* count, size_t* bytes);
    static void cache_thread_end();

    // The read-mostly fields of the fast path, apart from what the lock writes.
    alignas(64) int _cache_slot = -1;
    const char* _cache_low = nullptr;
    const char* _cache_high = nullptr;
    uint64_t _cache_key = 0;
    std::atomic<uint32_t> _cache_flush_epoch{1};
    heap_cache::ThreadCache* _caches = nullptr; // the attached caches, under the lock
    // What the caches added to the live figures when last summed, under the lock.
    size_t _cache_live_count = 0;
    size_t _cache_live_chunk_bytes = 0;

    friend struct heap_cache::ThreadCache;
};

// Program-wide allocation, all on the default heap with kind 0.
// Failure throws OOMException "Out of main memory". In builds that leave
// operator new to the C library, allocate_aligned uses the aligned operator
// new, whose blocks the aligned operator delete releases.
void* allocate_aligned(size_t size, size_t alignment);
void* reallocate(void* pointer, size_t size);
size_t allocation_size(const void* pointer);

// The program-wide heap behind operator new (declared in default_heap.h).
class DefaultHeap;
DefaultHeap& default_heap();

// The flavours differ in these operations.
template <> void* Heap<0>::allocate(uint32_t, void*, size_t, size_t, size_t, uint8_t, uint32_t);
template <> void* Heap<1>::allocate(uint32_t, void*, size_t, size_t, size_t, uint8_t, uint32_t);
template <> void Heap<0>::deallocate(uint32_t, void*);
template <> void Heap<1>::deallocate(uint32_t, void*);
template <> size_t Heap<0>::allocation_size(const void*);
template <> size_t Heap<1>::allocation_size(const void*);
template <> uint8_t Heap<1>::obtain_state_tag();
template <> void Heap<0>::dump_memory(HeapDumpConfig*);
template <> void Heap<1>::dump_memory(HeapDumpConfig*);
template <> size_t Heap<0>::check_corruption(uint8_t);
template <> size_t Heap<1>::check_corruption(uint8_t);
template <> char* Heap<1>::grow(ptrdiff_t, void*);
template <> void Heap<0>::enable_thread_cache(const void*, const void*);
template <> void* Heap<0>::cached_allocate_slowly(size_t, uint8_t, uint32_t);
template <> void* Heap<0>::locked_allocate(uint32_t, void*, size_t, size_t, size_t, uint8_t, uint32_t);
template <> void Heap<0>::locked_deallocate(uint32_t, void*);
template <> bool Heap<0>::cached_release_slowly(void*);
template <> void Heap<0>::cache_attach_or_flush(heap_cache::ThreadCache&);
template <> void Heap<0>::cache_flush_bin(heap_cache::ThreadCache&, int, uint32_t);
template <> void Heap<0>::cache_flush_all(heap_cache::ThreadCache&);
template <> void Heap<0>::cache_detach(heap_cache::ThreadCache&);
template <> void Heap<0>::cache_detach_all();
template <> void Heap<0>::cache_out_of_memory_flush();
template <> HeapStatistics Heap<0>::cache_total_statistics();
template <> void Heap<0>::cache_note(heap_cache::ThreadCache&);
template <> void Heap<0>::cache_lift_peaks();
template <> void Heap<0>::cache_adjust_analysis(HeapAnalysis*, const size_t*, size_t, size_t);
template <> void Heap<0>::cache_counted_blocks(size_t*, size_t*);
template <> void Heap<0>::cache_thread_end();

extern template class Heap<0>;
extern template class Heap<1>;

} // namespace kvl
