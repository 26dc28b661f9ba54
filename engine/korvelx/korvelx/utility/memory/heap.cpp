#include "korvelx/utility/memory/heap.h"

#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/heap_lock.h"
#include "korvelx/utility/memory/heap_output.h"
#include "korvelx/utility/memory/heap_thread_cache.h"
#include "korvelx/utility/memory/segment_allocator.h"
#include "korvelx/utility/timers/seconds_since.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kvl {

// ---- Allocation kinds ---------------------------------------------------------

const char* allocation_kind_name(uint32_t kind) {
    static const char* const names[] = {"allocate", "malloc", "memalign", "realloc", "calloc", "new", "newArray"};
    return kind < 7 ? names[kind] : "Unknown";
}

const char* release_kind_name(uint32_t kind) {
    static const char* const names[] = {"deallocate", "free", "delete", "deleteArray"};
    return kind < 4 ? names[kind] : "Unknown";
}

uint32_t expected_release_kind(uint32_t allocation_kind) {
    static const uint32_t expected[] = {0, 1, 1, 1, 1, 2, 3};
    return allocation_kind < 7 ? expected[allocation_kind] : 4;
}

// ---- Out-of-memory report state, one per flavour ------------------------------

namespace {

template <int Debug>
struct OutOfMemoryState {
    static platform::CriticalSection& lock() {
        static platform::CriticalSection section(4000);
        return section;
    }
    static inline Heap<Debug>* heap = nullptr;
    static inline size_t requested = 0;
};

struct AnalysisWalk {
    HeapAnalysis* analysis;
    // With a thread cache: chunks in use of up to 8 KB by 16-byte step, and the
    // smallest and largest above that.
    size_t* used_by_step = nullptr;
    size_t big_smallest = SIZE_MAX;
    size_t big_largest = 0;
};

bool analyze_chunk(void*, size_t size, uint32_t kind, void* user_data) {
    AnalysisWalk& walk = *static_cast<AnalysisWalk*>(user_data);
    HeapAnalysis& a = *walk.analysis;
    const int size_class = heap_size_class(size);
    if (kind == SegmentAllocator::WALK_USED) {
        if (walk.used_by_step != nullptr) {
            if (size <= heap_cache::CHUNK_LIMIT) {
                ++walk.used_by_step[size / heap_cache::STEP];
            } else {
                walk.big_smallest = std::min(walk.big_smallest, size);
                walk.big_largest = std::max(walk.big_largest, size);
            }
        }
        ++a.used_count;
        a.used_bytes += size;
        a.used_largest = std::max(a.used_largest, size);
        a.used_smallest = std::min(a.used_smallest, size);
        ++a.used_counts[size_class];
        a.used_sizes[size_class] += size;
    } else if (kind == SegmentAllocator::WALK_FREE || kind == SegmentAllocator::WALK_TOP) {
        ++a.free_count;
        a.free_bytes += size;
        a.free_largest = std::max(a.free_largest, size);
        a.free_smallest = std::min(a.free_smallest, size);
        ++a.free_counts[size_class];
        a.free_sizes[size_class] += size;
        if (kind == SegmentAllocator::WALK_TOP)
            a.top_size = size;
    } else {
        heap_printf(HEAP_MESSAGE_WARNING, "[Heap] unexpected block type %d\n", static_cast<int>(kind));
        heap_debug_break();
    }
    return true;
}

struct UsedChunkCount {
    size_t count = 0;
    size_t bytes = 0;
};

bool count_used_chunk(void*, size_t size, uint32_t kind, void* user_data) {
    if (kind == SegmentAllocator::WALK_USED) {
        auto* c = static_cast<UsedChunkCount*>(user_data);
        ++c->count;
        c->bytes += size;
    }
    return true;
}

} // namespace

// ---- Common operations -----------------------------------------------------------

template <int Debug>
Heap<Debug>::~Heap() {
    finish();
}

template <int Debug>
void Heap<Debug>::finish() {
    if (!_initialized)
        return;
    if constexpr (Debug != 0)
        heap_printf(HEAP_MESSAGE_INFO, "[Heap] destroying heap '%s'\n", _name);
    if (_reserve_block != nullptr) {
        void* reserve = _reserve_block;
        _reserve_block = nullptr;
        deallocate(0, reserve);
    }
    if constexpr (Debug == 0)
        cache_detach_all();
    _initialized = false;
}

template <int Debug>
bool Heap<Debug>::initialize(const char* name, void* address, size_t size) {
    constexpr const char* function = "kvl::Heap<1>::initialize";
    if (_initialized) {
        if constexpr (Debug != 0)
            heap_assertion(358, function, "_initialized == false", "heap was previously initialized");
        return false;
    }
    if (address == nullptr) {
        if constexpr (Debug != 0)
            heap_assertion(359, function, "address != 0", "address of heap can't be NULL");
        return false;
    }
    if (size == 0) {
        if constexpr (Debug != 0)
            heap_assertion(360, function, "size != 0", "size of heap can't be zero");
        return false;
    }
    heap_printf(HEAP_MESSAGE_INFO, "[Heap] Heap '%s' created, address " KVL_HEAP_ADDRESS ", size %zu, %s\n", name ? name : "Unnamed",
                heap_address(address), size, Debug != 0 ? "debug" : "no-debug");
    _mspace = SegmentAllocator::create(address, size, _default_alignment, _lock != nullptr, Debug != 0, &grow, this);
    if (_mspace == nullptr) {
        if constexpr (Debug != 0)
            heap_assertion(363, function, "_mspace != 0", "failed to create heap");
        return false;
    }
    std::snprintf(_name, sizeof _name, "%s", name ? name : "Unnamed");
    _base = address;
    _size = size;
    _out_of_memory = &standard_out_of_memory;
    _out_of_memory_user_data = nullptr;
    _initialized = true;
    if constexpr (Debug != 0)
        _reserve_block = allocate(0, nullptr, RESERVE_BLOCK_SIZE, 1, 0, 0, 0);
    return true;
}

template <int Debug>
uint8_t Heap<Debug>::obtain_state_tag() {
    return ++_state_tag;
}

template <int Debug>
void Heap<Debug>::analyze(HeapAnalysis* analysis) {
    if constexpr (Debug != 0) {
        if (!_initialized)
            heap_assertion(889, "kvl::Heap<1>::analyze", "_initialized", "heap not initialized");
    }
    const bool free_only = analysis->free_only;
    *analysis = HeapAnalysis();
    analysis->free_only = free_only;
    if (!_initialized)
        return;
    HeapLock lock(_lock);
    AnalysisWalk walk{analysis};
    size_t used_by_step[heap_cache::CHUNK_LIMIT / heap_cache::STEP + 1] = {};
    if (_cache_slot >= 0)
        walk.used_by_step = used_by_step;
    const uint32_t kinds = free_only ? SegmentAllocator::WALK_FREE | SegmentAllocator::WALK_TOP
                                     : SegmentAllocator::WALK_FREE | SegmentAllocator::WALK_USED |
                                           SegmentAllocator::WALK_TOP;
    SegmentAllocator::walk(_mspace, kinds, &analyze_chunk, &walk);
    if constexpr (Debug == 0) {
        if (_cache_slot >= 0)
            cache_adjust_analysis(analysis, used_by_step, walk.big_smallest, walk.big_largest);
    }
}

template <int Debug>
char* Heap<Debug>::morecore(ptrdiff_t) {
    return growth_failure();
}

template <int Debug>
HeapStatistics Heap<Debug>::statistics() const {
    HeapLock lock(_lock);
    if constexpr (Debug == 0) {
        // Reading lifts the peaks to the summed live figures.
        if (_cache_slot >= 0)
            return const_cast<Heap*>(this)->cache_total_statistics();
    }
    return _statistics;
}

// The release allocator keeps no fill, so new memory is handed on as it is;
// the debug flavour fills it (debug_heap.cpp).
template <int Debug>
char* Heap<Debug>::grow(ptrdiff_t increment, void* user_data) {
    return static_cast<Heap<Debug>*>(user_data)->morecore(increment);
}

template <int Debug>
void Heap<Debug>::count_allocation(size_t bytes, size_t chunk_bytes) {
    HeapStatistics& s = _statistics;
    ++s.live_count;
    s.live_bytes += bytes;
    s.live_chunk_bytes += chunk_bytes;
    ++s.total_allocations;
    if constexpr (Debug == 0) {
        // The shared counters are only part of the sum: the peaks follow the
        // shared counters and the caches' running sum.
        if (_cache_slot >= 0) {
            cache_lift_peaks();
            return;
        }
    }
    s.peak_count = std::max(s.peak_count, s.live_count);
    s.peak_bytes = std::max(s.peak_bytes, s.live_bytes);
    s.peak_chunk_bytes = std::max(s.peak_chunk_bytes, s.live_chunk_bytes);
}

template <int Debug>
void Heap<Debug>::count_release(size_t bytes, size_t chunk_bytes) {
    HeapStatistics& s = _statistics;
    --s.live_count;
    s.live_bytes -= bytes;
    s.live_chunk_bytes -= chunk_bytes;
}

// One allocator call for allocate: a resize of `old`, or a new block. Runs
// under the heap's lock; the debug heap times it.
template <int Debug>
void* Heap<Debug>::allocator_call(void* old, size_t bytes, size_t alignment) {
    std::chrono::steady_clock::time_point start;
    if constexpr (Debug != 0)
        start = std::chrono::steady_clock::now();
    void* p = old != nullptr ? SegmentAllocator::resize(_mspace, old, bytes)
                             : SegmentAllocator::allocate_aligned(_mspace, alignment, bytes);
    if constexpr (Debug != 0)
        _statistics.allocator_allocate_time += seconds_since(start);
    return p;
}

// The allocator could not serve the request: the callback may make room (and
// then the same call is tried once more) or throw. The lock is held across
// both and left however the callback ends.
template <int Debug>
void* Heap<Debug>::out_of_memory_retry(size_t requested, void* old, size_t bytes, size_t alignment) {
    HeapLock lock(_lock);
    if (_out_of_memory == nullptr || !_out_of_memory(this, requested, _out_of_memory_user_data))
        return nullptr;
    if (bytes == SIZE_MAX)
        return nullptr;
    return allocator_call(old, bytes, alignment);
}

// ---- Out of memory ---------------------------------------------------------------

template <int Debug>
bool Heap<Debug>::standard_out_of_memory(HeapBase* base_heap, size_t requested_bytes, void*) {
    auto* heap = static_cast<Heap<Debug>*>(base_heap);
    if (heap->_reserve_block != nullptr) {
        void* reserve = heap->_reserve_block;
        heap->_reserve_block = nullptr;
        heap->deallocate(0, reserve);
    }
    {
        platform::ScopedLock lock(OutOfMemoryState<Debug>::lock());
        OutOfMemoryState<Debug>::heap = heap;
        OutOfMemoryState<Debug>::requested = requested_bytes;
    }
    register_global(&Heap<Debug>::report_out_of_memory, crash_callbacks::lock);
    char text[64];
    std::snprintf(text, sizeof text, "Out of memory in heap %s", heap->_name);
    throw OOMException(text, requested_bytes);
}

template <int Debug>
void Heap<Debug>::report_out_of_memory() {
    platform::ScopedLock lock(OutOfMemoryState<Debug>::lock());
    Heap<Debug>* heap = OutOfMemoryState<Debug>::heap;
    if (heap == nullptr)
        return;
    constexpr int E = HEAP_MESSAGE_ERROR;
    heap_printf(E, "[Heap] out of memory in heap '%s' (" KVL_HEAP_ADDRESS ")\n", heap->_name, heap_address(heap->_base));
    heap_printf(E, "[Heap] requested bytes  : %10zu bytes\n", OutOfMemoryState<Debug>::requested);
    heap_printf(E, "[Heap] heap size        : %10zu bytes\n", heap->_size);
    HeapAnalysis a;
    heap->analyze(&a);
    heap_printf(E, "[Heap] used total       : %10zu bytes in %7zu blocks\n", a.used_bytes, a.used_count);
    heap_printf(E, "[Heap] used largest     : %10zu bytes\n", a.used_largest);
    heap_printf(E, "[Heap] used smallest    : %10zu bytes\n", a.used_smallest);
    for (int k = 0; k < HEAP_SIZE_CLASSES; ++k) {
        if (a.used_counts[k] != 0 || a.used_sizes[k] != 0)
            heap_printf(E, "[Heap] used <%10zu : %10zu bytes in %7zu blocks\n", size_t(1) << k, a.used_sizes[k],
                        a.used_counts[k]);
    }
    heap_printf(E, "[Heap] free total       : %10zu bytes in %7zu blocks\n", a.free_bytes, a.free_count);
    heap_printf(E, "[Heap] free largest     : %10zu bytes\n", a.free_largest);
    heap_printf(E, "[Heap] free smallest    : %10zu bytes\n", a.free_smallest);
    heap_printf(E, "[Heap] top size         : %10zu bytes\n", a.top_size);
    for (int k = 0; k < HEAP_SIZE_CLASSES; ++k) {
        if (a.free_counts[k] != 0 || a.free_sizes[k] != 0)
            heap_printf(E, "[Heap] free <%10zu : %10zu bytes in %7zu blocks\n", size_t(1) << k, a.free_sizes[k],
                        a.free_counts[k]);
    }
    const size_t fragment_bytes = a.free_bytes - a.top_size;
    const size_t fragments = a.free_count == 0 ? 0 : a.free_count - 1;
    heap_printf(E, "[Heap] frag total       : %10zu bytes in %7zu blocks\n", fragment_bytes, fragments);
    heap_printf(E, "[Heap] frag average     : %10zu bytes average free block size\n",
                fragments == 0 ? size_t(0) : fragment_bytes / fragments);
    heap_printf(E, "[Heap] frag free pct    : %10zu percent of free memory in fragments\n",
                a.free_bytes == 0 ? size_t(0) : fragment_bytes * 100 / a.free_bytes);
    heap_printf(E, "[Heap] frag total pct   : %10zu percent of total memory in fragments\n",
                heap->_size == 0 ? size_t(0) : fragment_bytes * 100 / heap->_size);
    if constexpr (Debug != 0) {
        HeapDumpConfig config;
        heap->dump_memory(&config);
    }
}

// ---- Release flavour --------------------------------------------------------------

// A new block of the default alignment and up to 8 KB comes from the
// thread's cache when the heap has one; the rest takes the lock.
template <>
void* Heap<0>::allocate(uint32_t kind, void* old, size_t count, size_t element_size, size_t alignment, uint8_t fill,
                        uint32_t flags) {
    size_t n = 0;
    if (_cache_slot >= 0 && old == nullptr && (flags & ALLOCATEFLAG_ALIGNMENT) == 0 &&
        !__builtin_mul_overflow(count, element_size, &n) && n <= heap_cache::LARGEST_REQUEST) {
        if (void* p = heap_cache::ThreadCache::take(*this, n, fill, flags))
            return p;
    }
    return locked_allocate(kind, old, count, element_size, alignment, fill, flags);
}

template <>
__attribute__((noinline)) void* Heap<0>::locked_allocate(uint32_t, void* old, size_t count, size_t element_size, size_t alignment,
                               uint8_t fill, uint32_t flags) {
    if (!_initialized)
        return nullptr;
    size_t n = 0;
    // An overflowing product cannot be served: it takes the out-of-memory path.
    const bool overflow = __builtin_mul_overflow(count, element_size, &n);
    size_t effective = _default_alignment;
    if ((flags & ALLOCATEFLAG_ALIGNMENT) != 0 && alignment > effective)
        effective = alignment;
    const size_t request = overflow ? SIZE_MAX : n;
    if (_cache_slot >= 0 && old == nullptr && !overflow && n <= heap_cache::LARGEST_REQUEST &&
        effective == _default_alignment) {
        if (void* p = heap_cache::ThreadCache::take(*this, n, fill, flags))
            return p;
    }

    size_t old_usable = 0;
    size_t old_chunk = 0;
    void* p = nullptr;
    {
        HeapLock lock(_lock);
        if (old != nullptr) {
            old_usable = SegmentAllocator::usable_size(old);
            old_chunk = SegmentAllocator::chunk_size(old);
        }
        if (!overflow)
            p = allocator_call(old, n, effective);
        if (p != nullptr) {
            if (old != nullptr)
                count_release(old_usable, old_chunk);
            count_allocation(SegmentAllocator::usable_size(p), SegmentAllocator::chunk_size(p));
        }
    }
    if (p == nullptr && _cache_slot >= 0 && !overflow) {
        // What the threads cache may be what is missing.
        cache_out_of_memory_flush();
        HeapLock lock(_lock);
        p = allocator_call(old, n, effective);
        if (p != nullptr) {
            if (old != nullptr)
                count_release(old_usable, old_chunk);
            count_allocation(SegmentAllocator::usable_size(p), SegmentAllocator::chunk_size(p));
        }
    }
    if (p == nullptr) {
        p = out_of_memory_retry(request, old, request, effective);
        if (p == nullptr)
            return nullptr;
        HeapLock lock(_lock);
        if (old != nullptr)
            count_release(old_usable, old_chunk);
        count_allocation(SegmentAllocator::usable_size(p), SegmentAllocator::chunk_size(p));
    }
    if ((flags & ALLOCATEFLAG_FILL) != 0 && n > old_usable)
        std::memset(static_cast<char*>(p) + old_usable, fill, n - old_usable);
    return p;
}

template <>
void Heap<0>::deallocate(uint32_t kind, void* pointer) {
    if (_cache_slot >= 0 && pointer != nullptr && heap_cache::ThreadCache::give_back(*this, pointer))
        return;
    locked_deallocate(kind, pointer);
}

template <>
__attribute__((noinline)) void Heap<0>::locked_deallocate(uint32_t, void* pointer) {
    if (pointer == nullptr || !_initialized)
        return;
    HeapLock lock(_lock);
    const size_t usable = SegmentAllocator::usable_size(pointer);
    const size_t chunk = SegmentAllocator::chunk_size(pointer);
    SegmentAllocator::free(_mspace, pointer);
    // A chunk that is not in use was misuse, which the allocator refused.
    if (chunk != 0)
        count_release(usable, chunk);
}

// The chunk's head word also carries its neighbour's in-use bit, which other
// threads change: read it under the lock.
template <>
size_t Heap<0>::allocation_size(const void* pointer) {
    if (pointer == nullptr)
        return 0;
    HeapLock lock(_lock);
    return SegmentAllocator::usable_size(pointer);
}

template <>
void Heap<0>::dump_memory(HeapDumpConfig* config) {
    if (config == nullptr || !_initialized)
        return;
    HeapLock lock(_lock);
    config->matched_count = 0;
    config->matched_bytes = 0;
    const bool cached = _cache_slot >= 0;
    if ((cached ? cache_total_statistics() : _statistics).live_count == 0)
        return;
    UsedChunkCount used;
    SegmentAllocator::walk(_mspace, SegmentAllocator::WALK_USED, &count_used_chunk, &used);
    if (cached) {
        // Cached blocks are free to the program.
        size_t count = 0;
        size_t bytes = 0;
        cache_counted_blocks(&count, &bytes);
        used.count -= count;
        used.bytes -= bytes;
    }
    config->matched_count = used.count;
    config->matched_bytes = used.bytes;
}

template <>
size_t Heap<0>::check_corruption(uint8_t) {
    return 0;
}

template class Heap<0>;
template class Heap<1>;

} // namespace kvl
