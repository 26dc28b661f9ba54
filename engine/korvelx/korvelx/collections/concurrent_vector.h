#pragma once
// ConcurrentVector: a vector that many threads push onto at once without a
// lock. Elements live in segments that never move: segment k holds elements
// from 2^k with bit 0 cleared up to the next segment's first (2, 2, 4, 8, 16,
// ... elements), so an element's address stays valid until clear. The first
// four segments are found through a table inside the vector; the first push
// past element 15 installs a table of 32 entries, once, by compare-and-swap.
// Clear, element access of unfinished pushes and destruction are not
// concurrent with pushes.
#include "korvelx/utility/error.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

namespace kvl {

namespace concurrent_vector_detail {
// Waits for a segment entry: spin-wait hints 1, 2, 4, 8 and 16 times over the
// first five checks, then a yield at every further check.
class Backoff {
public:
    void pause();

private:
    uint32_t _count = 1;
};

// Segment of an element number.
inline uint32_t segment_of(uint32_t element) {
    return 31u - static_cast<uint32_t>(__builtin_clz(element | 1u));
}
// First element of a segment.
inline uint32_t segment_base(uint32_t segment) { return (1u << segment) & ~1u; }
// Elements of a segment.
inline uint32_t segment_size(uint32_t segment) { return segment == 0 ? 2u : (1u << segment); }
} // namespace concurrent_vector_detail

template <class T>
class ConcurrentVector {
public:
    static constexpr uint32_t INLINE_SEGMENTS = 4;
    static constexpr uint32_t LONG_SEGMENTS = 32;

    struct Segment {
        std::atomic<T*> array{nullptr};
    };

    // Gives the storage of a new segment of `count` elements.
    using SegmentAllocator = void* (*)(ConcurrentVector& vector, uint32_t count);

    explicit ConcurrentVector(SegmentAllocator allocator = &default_segment_allocator) : _allocator(allocator) {}
    ~ConcurrentVector() { clear(); }
    ConcurrentVector(const ConcurrentVector&) = delete;
    ConcurrentVector& operator=(const ConcurrentVector&) = delete;

    // Appends a copy of the value; answers its element number.
    uint32_t push_back(const T& value) {
        using namespace concurrent_vector_detail;
        const uint32_t element = _reserved.fetch_add(1, std::memory_order_relaxed);
        const uint32_t k = segment_of(element);
        if (k >= INLINE_SEGMENTS && _my_segment.load(std::memory_order_acquire) == _inline)
            grow_segment_table(*this);
        Segment* table = _my_segment.load(std::memory_order_acquire);
        KVL_CHECK(_my_segment != 0);
        T* array;
        if (element == segment_base(k)) {
            KVL_CHECK_MSG(!table[k].array.load(std::memory_order_relaxed), "concurrent operation during growth?");
            array = static_cast<T*>(_allocator(*this, segment_size(k)));
            table[k].array.store(array, std::memory_order_release);
        } else {
            Backoff backoff;
            while (!(array = table[k].array.load(std::memory_order_acquire)))
                backoff.pause();
        }
        new (array + (element - segment_base(k))) T(value);
        return element;
    }

    T& operator[](uint32_t element) {
        using namespace concurrent_vector_detail;
        const uint32_t k = segment_of(element);
        return _my_segment.load(std::memory_order_acquire)[k].array.load(std::memory_order_acquire)[element -
                                                                                                    segment_base(k)];
    }
    const T& operator[](uint32_t element) const { return const_cast<ConcurrentVector&>(*this)[element]; }

    // Element places reserved so far.
    uint32_t size() const { return _reserved.load(std::memory_order_acquire); }

    // Destroys the elements from the last segment down, frees the segments
    // and goes back to the inline table.
    void clear() {
        using namespace concurrent_vector_detail;
        const uint32_t count = _reserved.exchange(0, std::memory_order_acq_rel);
        Segment* table = _my_segment.load(std::memory_order_acquire);
        if (count > 0) {
            for (int32_t k = static_cast<int32_t>(segment_of(count - 1)); k >= 0; --k) {
                Segment& s = table[k];
                KVL_CHECK(s.array);
                const uint32_t base = segment_base(static_cast<uint32_t>(k));
                const uint32_t j_end = std::min(count - base, segment_size(static_cast<uint32_t>(k)));
                KVL_CHECK(j_end > 0);
                T* array = s.array.load(std::memory_order_relaxed);
                for (uint32_t j = j_end; j-- > 0;)
                    array[j].~T();
            }
        }
        const uint32_t segments = allocated_segment_count(*this);
        for (uint32_t k = 0; k < segments; ++k) {
            ::operator delete(table[k].array.load(std::memory_order_relaxed));
            table[k].array.store(nullptr, std::memory_order_relaxed);
        }
        for (Segment& s : _inline)
            s.array.store(nullptr, std::memory_order_relaxed);
        if (table != _inline) {
            _my_segment.store(_inline, std::memory_order_release);
            delete[] table;
        }
    }

    // Replaces the inline table by a long one holding the same four entries.
    // Several threads may grow at once; one table wins, the others are freed.
    static void grow_segment_table(ConcurrentVector& v) {
        Segment* long_table = new Segment[LONG_SEGMENTS];
        // Pushes may still be allocating segments 0 to 3: copy each only once set.
        concurrent_vector_detail::Backoff backoff;
        for (uint32_t k = 0; k < INLINE_SEGMENTS; ++k) {
            T* array;
            while (!(array = v._inline[k].array.load(std::memory_order_acquire)))
                backoff.pause();
            long_table[k].array.store(array, std::memory_order_relaxed);
        }
        std::atomic_thread_fence(std::memory_order_seq_cst);
        Segment* expected = v._inline;
        if (!v._my_segment.compare_exchange_strong(expected, long_table, std::memory_order_seq_cst))
            delete[] long_table;
    }

    // Segments allocated from segment 0 on, up to the first that is not.
    static uint32_t allocated_segment_count(const ConcurrentVector& v) {
        const Segment* table = v._my_segment.load(std::memory_order_acquire);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const uint32_t bound = table == v._inline ? INLINE_SEGMENTS : LONG_SEGMENTS;
        uint32_t count = 0;
        while (count < bound && table[count].array.load(std::memory_order_acquire))
            ++count;
        return count;
    }

    // The current segment table and the inline one, for inspection.
    const Segment* segment_table() const { return _my_segment.load(std::memory_order_acquire); }
    const Segment* inline_table() const { return _inline; }

private:
    static void* default_segment_allocator(ConcurrentVector&, uint32_t count) {
        return ::operator new(sizeof(T) * count);
    }

    SegmentAllocator _allocator;
    std::atomic<uint32_t> _reserved{0};
    Segment _inline[INLINE_SEGMENTS];
    std::atomic<Segment*> _my_segment{_inline};
};

} // namespace kvl
