#pragma once
// The per-thread front cache of a release heap (the default heap): freed
// blocks of up to 8 KB wait in bins of one exact chunk size each, so that a
// thread takes them back without the heap's lock. Refills and flushes move a
// batch under one hold of the lock. To the segment allocator a cached block
// stays in use; walks and reports count it as free through the bins' counts.
#include "korvelx/utility/memory/heap.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvl::heap_cache {

// Chunk sizes 32 to 1024 in 16-byte steps, then four steps per doubling up to 8 KB.
constexpr size_t STEP = 16;
constexpr size_t SMALLEST_CHUNK = 32;
constexpr size_t FINE_LIMIT = 1024;
constexpr size_t CHUNK_LIMIT = 8192;
constexpr int FINE_BINS = static_cast<int>((FINE_LIMIT - SMALLEST_CHUNK) / STEP) + 1; // 63
constexpr int COARSE_BINS = 12;
constexpr int BIN_COUNT = FINE_BINS + COARSE_BINS;
// The largest request the cache serves: the usable size of its largest chunk.
constexpr size_t LARGEST_REQUEST = CHUNK_LIMIT - sizeof(size_t);
// What one thread keeps for one heap at most: the bins' capacities see to it.
constexpr size_t THREAD_BYTE_CAP = 1280 * 1024;
// Heaps that can have a cache at the same time.
constexpr int SLOTS = 4;

constexpr size_t COARSE_CHUNKS[COARSE_BINS] = {1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096, 5120, 6144, 7168, 8192};

constexpr size_t bin_chunk_size(int bin) {
    return bin < FINE_BINS ? SMALLEST_CHUNK + STEP * static_cast<size_t>(bin) : COARSE_CHUNKS[bin - FINE_BINS];
}

// The bin that serves a chunk of this size (the smallest that holds it), or -1.
constexpr int bin_for_chunk(size_t chunk) {
    if (chunk <= SMALLEST_CHUNK)
        return 0;
    if (chunk <= FINE_LIMIT)
        return static_cast<int>((chunk - SMALLEST_CHUNK + STEP - 1) / STEP);
    for (int i = 0; i < COARSE_BINS; ++i) {
        if (chunk <= COARSE_CHUNKS[i])
            return FINE_BINS + i;
    }
    return -1;
}

// The bin whose chunk size is exactly this one, or -1.
constexpr int bin_of_exact_chunk(size_t chunk) {
    const int bin = bin_for_chunk(chunk);
    return bin >= 0 && bin_chunk_size(bin) == chunk ? bin : -1;
}

// Blocks one bin keeps; a refill brings half of them.
constexpr uint32_t bin_capacity(int bin) {
    const size_t chunk = bin_chunk_size(bin);
    return chunk <= 256 ? 128 : chunk <= FINE_LIMIT ? 16 : 8;
}

constexpr size_t full_cache_bytes() {
    size_t bytes = 0;
    for (int bin = 0; bin < BIN_COUNT; ++bin)
        bytes += bin_capacity(bin) * bin_chunk_size(bin);
    return bytes;
}
static_assert(full_cache_bytes() <= THREAD_BYTE_CAP);

// A free block in a bin: its payload holds the link and the heap's key, by
// which a second release of the same block is recognised.
struct CachedBlock {
    CachedBlock* next;
    uint64_t key;
};

constexpr size_t CHUNK_OVERHEAD = sizeof(size_t);
constexpr size_t INUSE_BIT = 2;
constexpr size_t FLAG_BITS = 7;
constexpr size_t STEPS = CHUNK_LIMIT / STEP + 1;

// By chunk size in 16-byte steps: the bin that serves it, and the bin that
// holds exactly that size (-1 for none).
constexpr auto BIN_OF_STEP = [] {
    std::array<uint8_t, STEPS> bins{};
    for (size_t step = 0; step < STEPS; ++step)
        bins[step] = static_cast<uint8_t>(bin_for_chunk(step * STEP));
    return bins;
}();
constexpr auto EXACT_BIN_OF_STEP = [] {
    std::array<int8_t, STEPS> bins{};
    for (size_t step = 0; step < STEPS; ++step)
        bins[step] = static_cast<int8_t>(bin_of_exact_chunk(step * STEP));
    return bins;
}();
constexpr auto BIN_CHUNKS = [] {
    std::array<uint32_t, BIN_COUNT> chunks{};
    for (int bin = 0; bin < BIN_COUNT; ++bin)
        chunks[static_cast<size_t>(bin)] = static_cast<uint32_t>(bin_chunk_size(bin));
    return chunks;
}();
constexpr auto BIN_CAPACITIES = [] {
    std::array<uint32_t, BIN_COUNT> capacities{};
    for (int bin = 0; bin < BIN_COUNT; ++bin)
        capacities[static_cast<size_t>(bin)] = bin_capacity(bin);
    return capacities;
}();

// The head word of a chunk the caller holds. Its size bits do not change
// while the chunk is in use, but its lowest bit tells whether the chunk
// before it is in use, which other threads change under the heap's lock:
// the read is a plain word load that the thread checker is not shown (a
// volatile one, which the compiler neither splits nor repeats; clang's checker
// still tracks an atomic load in an unchecked function, and would report it).
__attribute__((no_sanitize("thread"))) inline size_t chunk_head_of(const void* payload) {
    return *(static_cast<const volatile size_t*>(payload) - 1);
}

// One thread's cache for one heap. The owning thread alone changes the bins;
// the counters are written by it alone and read by whoever holds the heap's
// lock, so plain atomic loads and stores suffice.
struct ThreadCache {
    // The heap's flush epoch while attached (heaps count from 1), 0 otherwise:
    // one comparison tells an attached cache that no flush was asked for.
    uint32_t flush_epoch = 0;
    CachedBlock* heads[BIN_COUNT] = {};
    std::atomic<uint32_t> counts[BIN_COUNT] = {};
    // Blocks of each bin handed out and taken back here (a block may be taken
    // on one thread and released on another, so only the sums over threads
    // mean something). Every block of a bin has the bin's chunk size and 8
    // bytes less usable, so live counts and bytes follow from these.
    std::atomic<size_t> taken[BIN_COUNT] = {};
    std::atomic<size_t> returned[BIN_COUNT] = {};
    // A refill's first block when the allocator handed out a larger chunk.
    std::atomic<size_t> odd_taken{0};
    std::atomic<size_t> odd_chunk_bytes{0};
    // This cache's part of the heap's running sum, under the heap's lock.
    size_t noted_count = 0;
    size_t noted_chunk_bytes = 0;
    std::atomic<Heap<0>*> heap{nullptr}; // set and cleared under the heap's lock
    ThreadCache* next = nullptr;         // the heap's list, under its lock
    ThreadCache* previous = nullptr;

    // Hands the calling thread's caches back to their heaps, for good.
    static void end_thread();

    static void add(std::atomic<size_t>& counter, size_t value) {
        counter.store(counter.load(std::memory_order_relaxed) + value, std::memory_order_relaxed);
    }

    void push(int bin, CachedBlock* block, uint64_t key) {
        block->next = heads[bin];
        block->key = key;
        heads[bin] = block;
        counts[bin].store(counts[bin].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    CachedBlock* pop(int bin) {
        CachedBlock* block = heads[bin];
        if (block == nullptr)
            return nullptr;
        heads[bin] = block->next;
        block->key = 0;
        counts[bin].store(counts[bin].load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        return block;
    }
    void count_out(int bin) { add(taken[bin], 1); }
    void count_in(int bin) { add(returned[bin], 1); }

    // The calling thread's cache of one heap slot.
    static ThreadCache& of_slot(int slot);

    // The fast paths of a cached heap. A hit takes (or gives back) the first
    // block of a bin; anything else goes the heap's slow way. Null, or false,
    // sends the caller to the heap's locked path.
    static void* take(Heap<0>& heap, size_t bytes, uint8_t fill, uint32_t flags);
    static bool give_back(Heap<0>& heap, void* pointer);
};

// Zero-initialised and without a destructor, so that reaching it costs no more
// than an offset from the thread pointer.
extern constinit thread_local ThreadCache thread_caches[SLOTS];

inline ThreadCache& ThreadCache::of_slot(int slot) { return thread_caches[slot]; }

inline void* ThreadCache::take(Heap<0>& heap, size_t bytes, uint8_t fill, uint32_t flags) {
    ThreadCache& cache = thread_caches[heap._cache_slot];
    if (cache.flush_epoch != heap._cache_flush_epoch.load(std::memory_order_relaxed)) [[unlikely]]
        return heap.cached_allocate_slowly(bytes, fill, flags);
    const int bin = BIN_OF_STEP[(bytes + CHUNK_OVERHEAD + STEP - 1) / STEP];
    CachedBlock* block = cache.pop(bin);
    if (block == nullptr) [[unlikely]]
        return heap.cached_allocate_slowly(bytes, fill, flags);
    cache.count_out(bin);
    if ((flags & ALLOCATEFLAG_FILL) != 0)
        std::memset(block, fill, bytes);
    return block;
}

inline bool ThreadCache::give_back(Heap<0>& heap, void* pointer) {
    const char* p = static_cast<const char*>(pointer);
    if (p < heap._cache_low || p >= heap._cache_high)
        return false;
    ThreadCache& cache = thread_caches[heap._cache_slot];
    const size_t head = chunk_head_of(pointer);
    const size_t chunk = head & ~FLAG_BITS;
    // A chunk the allocator counts as free goes to its misuse check.
    if ((head & INUSE_BIT) == 0 || chunk > CHUNK_LIMIT)
        return false;
    const int bin = EXACT_BIN_OF_STEP[chunk / STEP];
    if (bin < 0)
        return false;
    auto* block = static_cast<CachedBlock*>(pointer);
    if (cache.flush_epoch != heap._cache_flush_epoch.load(std::memory_order_relaxed) ||
        block->key == heap._cache_key ||
        cache.counts[bin].load(std::memory_order_relaxed) >= BIN_CAPACITIES[static_cast<size_t>(bin)]) [[unlikely]]
        return heap.cached_release_slowly(pointer);
    cache.push(bin, block, heap._cache_key);
    cache.count_in(bin);
    return true;
}

} // namespace kvl::heap_cache
