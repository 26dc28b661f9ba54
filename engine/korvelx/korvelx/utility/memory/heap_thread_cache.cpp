#include "korvelx/utility/memory/heap_thread_cache.h"

#include "korvelx/utility/memory/heap_lock.h"
#include "korvelx/utility/memory/heap_output.h"
#include "korvelx/utility/memory/segment_allocator.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace kvl {

namespace heap_cache {
constinit thread_local ThreadCache thread_caches[SLOTS];
} // namespace heap_cache

using heap_cache::BIN_COUNT;
using heap_cache::CachedBlock;
using heap_cache::ThreadCache;

namespace {

enum HeapThreadCacheState : uint8_t { HEAP_CACHE_FRESH = 0, HEAP_CACHE_ARMED = 1, HEAP_CACHE_ENDED = 2 };
constinit thread_local uint8_t heap_thread_cache_state = HEAP_CACHE_FRESH;

// Its destructor hands the thread's caches back when the thread ends; later
// calls of that thread take the locked path.
struct HeapThreadCacheReaper {
    bool armed = false;
    ~HeapThreadCacheReaper() { ThreadCache::end_thread(); }
};
thread_local HeapThreadCacheReaper heap_thread_cache_reaper;

// Adds what a cache handed out and took back; `clear` zeroes its counters.
void heap_cache_add_counts(ThreadCache& cache, size_t* count, size_t* chunk_bytes, size_t* allocations, bool clear) {
    for (int bin = 0; bin < BIN_COUNT; ++bin) {
        const size_t taken = cache.taken[bin].load(std::memory_order_relaxed);
        const size_t net = taken - cache.returned[bin].load(std::memory_order_relaxed);
        *allocations += taken;
        *count += net;
        *chunk_bytes += net * heap_cache::BIN_CHUNKS[static_cast<size_t>(bin)];
        if (clear) {
            cache.taken[bin].store(0, std::memory_order_relaxed);
            cache.returned[bin].store(0, std::memory_order_relaxed);
        }
    }
    const size_t odd = cache.odd_taken.load(std::memory_order_relaxed);
    *allocations += odd;
    *count += odd;
    *chunk_bytes += cache.odd_chunk_bytes.load(std::memory_order_relaxed);
    if (clear) {
        cache.odd_taken.store(0, std::memory_order_relaxed);
        cache.odd_chunk_bytes.store(0, std::memory_order_relaxed);
    }
}

std::mutex heap_cache_slot_mutex;
bool heap_cache_slot_taken[heap_cache::SLOTS] = {};

} // namespace

// Attaches the calling thread's cache, or empties it when an out-of-memory
// flush was asked for since its last call. A thread that has ended, or a
// slot held by another heap, leaves it detached.
template <>
void Heap<0>::cache_attach_or_flush(ThreadCache& cache) {
    Heap<0>* owner = cache.heap.load(std::memory_order_relaxed);
    if (owner == this) {
        cache_flush_all(cache);
        return;
    }
    if (owner != nullptr || heap_thread_cache_state == HEAP_CACHE_ENDED)
        return;
    if (heap_thread_cache_state == HEAP_CACHE_FRESH) {
        heap_thread_cache_reaper.armed = true;
        heap_thread_cache_state = HEAP_CACHE_ARMED;
    }
    HeapLock lock(_lock);
    cache.next = _caches;
    cache.previous = nullptr;
    if (_caches != nullptr)
        _caches->previous = &cache;
    _caches = &cache;
    cache.heap.store(this, std::memory_order_relaxed);
    cache.flush_epoch = _cache_flush_epoch.load(std::memory_order_relaxed);
}

// An empty bin is refilled with the block handed out and half a bin more,
// under one hold of the lock.
template <>
__attribute__((noinline)) void* Heap<0>::cached_allocate_slowly(size_t bytes, uint8_t fill, uint32_t flags) {
    ThreadCache& cache = ThreadCache::of_slot(_cache_slot);
    if (cache.flush_epoch != _cache_flush_epoch.load(std::memory_order_relaxed)) {
        cache_attach_or_flush(cache);
        if (cache.heap.load(std::memory_order_relaxed) != this)
            return nullptr;
    }
    const int bin = heap_cache::BIN_OF_STEP[(bytes + heap_cache::CHUNK_OVERHEAD + heap_cache::STEP - 1) /
                                            heap_cache::STEP];
    const size_t chunk = heap_cache::BIN_CHUNKS[static_cast<size_t>(bin)];
    void* block = cache.pop(bin);
    if (block == nullptr) {
        HeapLock lock(_lock);
        block = SegmentAllocator::allocate(_mspace, chunk - heap_cache::CHUNK_OVERHEAD);
        if (block == nullptr)
            return nullptr;
        const uint32_t batch = heap_cache::BIN_CAPACITIES[static_cast<size_t>(bin)] / 2;
        for (uint32_t i = 1; i < batch; ++i) {
            void* more = SegmentAllocator::allocate(_mspace, chunk - heap_cache::CHUNK_OVERHEAD);
            if (more == nullptr)
                break;
            // The allocator hands out a whole chunk when what would be left is too
            // small to split off: a bin keeps only chunks of its own size.
            if (SegmentAllocator::chunk_size(more) != chunk) {
                SegmentAllocator::free(_mspace, more);
                break;
            }
            cache.push(bin, static_cast<CachedBlock*>(more), _cache_key);
        }
        // Such a larger block is counted by its own size.
        const size_t handed_out = SegmentAllocator::chunk_size(block);
        if (handed_out == chunk) {
            cache.count_out(bin);
        } else {
            ThreadCache::add(cache.odd_taken, 1);
            ThreadCache::add(cache.odd_chunk_bytes, handed_out);
        }
        cache_note(cache);
    } else {
        cache.count_out(bin);
    }
    if ((flags & ALLOCATEFLAG_FILL) != 0)
        std::memset(block, fill, bytes);
    return block;
}

// A release the fast path left: a cache to attach or flush, a possible
// second release or a full bin.
template <>
__attribute__((noinline)) bool Heap<0>::cached_release_slowly(void* pointer) {
    ThreadCache& cache = ThreadCache::of_slot(_cache_slot);
    if (cache.flush_epoch != _cache_flush_epoch.load(std::memory_order_relaxed)) {
        cache_attach_or_flush(cache);
        if (cache.heap.load(std::memory_order_relaxed) != this)
            return false;
    }
    const size_t chunk = heap_cache::chunk_head_of(pointer) & ~heap_cache::FLAG_BITS;
    const int bin = heap_cache::EXACT_BIN_OF_STEP[chunk / heap_cache::STEP];
    auto* block = static_cast<CachedBlock*>(pointer);
    if (block->key == _cache_key) {
        for (const CachedBlock* cached = cache.heads[bin]; cached != nullptr; cached = cached->next) {
            if (cached == block) {
                // Released twice: misuse, which has no effect.
                heap_debug_break();
                return true;
            }
        }
    }
    const uint32_t count = cache.counts[bin].load(std::memory_order_relaxed);
    if (count >= heap_cache::BIN_CAPACITIES[static_cast<size_t>(bin)])
        cache_flush_bin(cache, bin, count / 2);
    cache.push(bin, block, _cache_key);
    cache.count_in(bin);
    return true;
}

template <>
void Heap<0>::enable_thread_cache(const void* low, const void* high) {
    if (_lock == nullptr || _default_alignment != heap_cache::STEP || _cache_slot >= 0)
        return;
    {
        std::lock_guard<std::mutex> hold(heap_cache_slot_mutex);
        for (int slot = 0; slot < heap_cache::SLOTS; ++slot) {
            if (!heap_cache_slot_taken[slot]) {
                heap_cache_slot_taken[slot] = true;
                _cache_slot = slot;
                break;
            }
        }
    }
    _cache_low = static_cast<const char*>(low);
    _cache_high = static_cast<const char*>(high);
    // Different in every run and every heap, as a stray word of user data should not match it.
    const uint64_t now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    _cache_key = (now * 0x9E3779B97F4A7C15ull) ^ reinterpret_cast<uintptr_t>(this) ^ 0x5A17C0DEull;
    if (_cache_key == 0)
        _cache_key = 1;
}

// Under the lock: the shared counters plus what every attached cache changed,
// exact; the running sum of the caches' part is brought up to date and the
// peaks follow.
template <>
HeapStatistics Heap<0>::cache_total_statistics() {
    HeapStatistics s = _statistics;
    size_t count = 0;
    size_t chunk_bytes = 0;
    size_t allocations = 0;
    for (ThreadCache* cache = _caches; cache != nullptr; cache = cache->next) {
        size_t cache_count = 0;
        size_t cache_chunk_bytes = 0;
        heap_cache_add_counts(*cache, &cache_count, &cache_chunk_bytes, &allocations, false);
        cache->noted_count = cache_count;
        cache->noted_chunk_bytes = cache_chunk_bytes;
        count += cache_count;
        chunk_bytes += cache_chunk_bytes;
    }
    _cache_live_count = count;
    _cache_live_chunk_bytes = chunk_bytes;
    cache_lift_peaks();
    s.live_count += count;
    s.live_bytes += chunk_bytes - heap_cache::CHUNK_OVERHEAD * count;
    s.live_chunk_bytes += chunk_bytes;
    s.total_allocations += allocations;
    s.peak_count = _statistics.peak_count;
    s.peak_bytes = _statistics.peak_bytes;
    s.peak_chunk_bytes = _statistics.peak_chunk_bytes;
    return s;
}

// Under the lock, at a refill: the running sum takes in what this cache
// changed since it was last noted, and the peaks follow. Another thread's
// part may be behind by what that thread's cache held.
template <>
void Heap<0>::cache_note(ThreadCache& cache) {
    size_t count = 0;
    size_t chunk_bytes = 0;
    size_t allocations = 0;
    heap_cache_add_counts(cache, &count, &chunk_bytes, &allocations, false);
    _cache_live_count += count - cache.noted_count;
    _cache_live_chunk_bytes += chunk_bytes - cache.noted_chunk_bytes;
    cache.noted_count = count;
    cache.noted_chunk_bytes = chunk_bytes;
    cache_lift_peaks();
}

// Under the lock: the peaks from the shared counters and the caches' running sum.
template <>
void Heap<0>::cache_lift_peaks() {
    HeapStatistics& s = _statistics;
    const size_t count = s.live_count + _cache_live_count;
    const size_t bytes = s.live_bytes + _cache_live_chunk_bytes - heap_cache::CHUNK_OVERHEAD * _cache_live_count;
    const size_t chunks = s.live_chunk_bytes + _cache_live_chunk_bytes;
    s.peak_count = std::max(s.peak_count, count);
    s.peak_bytes = std::max(s.peak_bytes, bytes);
    s.peak_chunk_bytes = std::max(s.peak_chunk_bytes, chunks);
}

template <>
void Heap<0>::cache_flush_bin(ThreadCache& cache, int bin, uint32_t keep) {
    HeapLock lock(_lock);
    while (cache.counts[bin].load(std::memory_order_relaxed) > keep)
        SegmentAllocator::free(_mspace, cache.pop(bin));
}

template <>
void Heap<0>::cache_flush_all(ThreadCache& cache) {
    HeapLock lock(_lock);
    for (int bin = 0; bin < BIN_COUNT; ++bin) {
        while (CachedBlock* block = cache.pop(bin))
            SegmentAllocator::free(_mspace, block);
    }
    cache.flush_epoch = _cache_flush_epoch.load(std::memory_order_relaxed);
}

// Empties the cache, folds its counts into the heap's and leaves the list.
template <>
void Heap<0>::cache_detach(ThreadCache& cache) {
    HeapLock lock(_lock);
    cache_flush_all(cache);
    size_t count = 0;
    size_t chunk_bytes = 0;
    size_t allocations = 0;
    heap_cache_add_counts(cache, &count, &chunk_bytes, &allocations, true);
    _cache_live_count -= cache.noted_count;
    _cache_live_chunk_bytes -= cache.noted_chunk_bytes;
    cache.noted_count = 0;
    cache.noted_chunk_bytes = 0;
    _statistics.live_count += count;
    _statistics.live_bytes += chunk_bytes - heap_cache::CHUNK_OVERHEAD * count;
    _statistics.live_chunk_bytes += chunk_bytes;
    _statistics.total_allocations += allocations;
    if (cache.previous != nullptr)
        cache.previous->next = cache.next;
    else
        _caches = cache.next;
    if (cache.next != nullptr)
        cache.next->previous = cache.previous;
    cache.next = cache.previous = nullptr;
    cache.heap.store(nullptr, std::memory_order_relaxed);
    cache.flush_epoch = 0;
}

void ThreadCache::end_thread() { Heap<0>::cache_thread_end(); }

template <>
void Heap<0>::cache_thread_end() {
    heap_thread_cache_state = HEAP_CACHE_ENDED;
    for (ThreadCache& cache : heap_cache::thread_caches) {
        if (Heap<0>* heap = cache.heap.load(std::memory_order_relaxed))
            heap->cache_detach(cache);
    }
}

// The heap goes: the calling thread's cache is emptied; those of threads
// still running (which must no longer use the heap) are let go.
// The heap goes: the calling thread's cache is emptied; those of threads
// still running (which must no longer use the heap) are let go.
template <>
void Heap<0>::cache_detach_all() {
    if (_cache_slot < 0)
        return;
    {
        HeapLock lock(_lock);
        ThreadCache& own = ThreadCache::of_slot(_cache_slot);
        while (_caches != nullptr) {
            ThreadCache* cache = _caches;
            if (cache == &own) {
                cache_detach(own);
                continue;
            }
            _caches = cache->next;
            cache->next = cache->previous = nullptr;
            cache->heap.store(nullptr, std::memory_order_relaxed);
            cache->flush_epoch = 0;
        }
    }
    std::lock_guard<std::mutex> hold(heap_cache_slot_mutex);
    heap_cache_slot_taken[_cache_slot] = false;
    _cache_slot = -1;
}

// The allocator is out of memory: the calling thread gives back what it
// caches at once, the others at their next call.
// The allocator is out of memory: the calling thread gives back what it
// caches at once, the others at their next call.
template <>
void Heap<0>::cache_out_of_memory_flush() {
    HeapLock lock(_lock);
    // 0 marks a detached cache: the count skips it.
    if (_cache_flush_epoch.fetch_add(1, std::memory_order_relaxed) + 1 == 0)
        _cache_flush_epoch.store(1, std::memory_order_relaxed);
    ThreadCache& cache = ThreadCache::of_slot(_cache_slot);
    if (cache.heap.load(std::memory_order_relaxed) == this)
        cache_flush_all(cache);
}

// Under the lock: cached blocks, in use to the allocator, count as free.
// Under the lock: cached blocks, in use to the allocator, count as free.
template <>
void Heap<0>::cache_adjust_analysis(HeapAnalysis* a, const size_t* used_by_step, size_t big_smallest,
                                    size_t big_largest) {
    size_t cached_by_step[heap_cache::CHUNK_LIMIT / heap_cache::STEP + 1] = {};
    bool any = false;
    for (ThreadCache* cache = _caches; cache != nullptr; cache = cache->next) {
        for (int bin = 0; bin < BIN_COUNT; ++bin) {
            const size_t k = cache->counts[bin].load(std::memory_order_relaxed);
            if (k == 0)
                continue;
            any = true;
            const size_t size = heap_cache::bin_chunk_size(bin);
            const int size_class = heap_size_class(size);
            cached_by_step[size / heap_cache::STEP] += k;
            a->free_count += k;
            a->free_bytes += k * size;
            a->free_counts[size_class] += k;
            a->free_sizes[size_class] += k * size;
            a->free_largest = std::max(a->free_largest, size);
            a->free_smallest = std::min(a->free_smallest, size);
            if (!a->free_only) {
                a->used_count -= k;
                a->used_bytes -= k * size;
                a->used_counts[size_class] -= k;
                a->used_sizes[size_class] -= k * size;
            }
        }
    }
    if (!any || a->free_only)
        return;
    // The smallest and largest chunks in use, once the cached ones are taken out.
    constexpr size_t steps = heap_cache::CHUNK_LIMIT / heap_cache::STEP + 1;
    a->used_smallest = big_smallest;
    a->used_largest = big_largest;
    for (size_t step = 0; step < steps; ++step) {
        if (used_by_step[step] > cached_by_step[step]) {
            a->used_smallest = std::min(a->used_smallest, step * heap_cache::STEP);
            break;
        }
    }
    if (big_largest == 0) {
        for (size_t step = steps; step-- > 0;) {
            if (used_by_step[step] > cached_by_step[step]) {
                a->used_largest = step * heap_cache::STEP;
                break;
            }
        }
    }
}

// Under the lock: the blocks the caches hold, and their chunk bytes.
// Under the lock: the blocks the caches hold, and their chunk bytes.
template <>
void Heap<0>::cache_counted_blocks(size_t* count, size_t* bytes) {
    *count = 0;
    *bytes = 0;
    for (ThreadCache* cache = _caches; cache != nullptr; cache = cache->next) {
        for (int bin = 0; bin < BIN_COUNT; ++bin) {
            const size_t k = cache->counts[bin].load(std::memory_order_relaxed);
            *count += k;
            *bytes += k * heap_cache::bin_chunk_size(bin);
        }
    }
}

} // namespace kvl
