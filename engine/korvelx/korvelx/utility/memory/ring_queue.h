#pragma once
// A double-ended queue of pointers: a growable array used as a ring, with
// insertion and removal at any position. Only the shorter side of the ring
// moves, so both ends are constant time. Not thread-safe by itself; it never
// owns what it holds.
#include <cassert>
#include <cstdint>
#include <vector>

namespace kvl {

// The untyped ring that every RingQueue<T> shares.
class RingQueueBase {
public:
    uint32_t count() const { return _count; }
    bool empty() const { return _count == 0; }
    uint32_t capacity() const { return static_cast<uint32_t>(_slots.size()); }
    // Slot of element 0.
    int32_t start() const { return _start; }

    // Enlarges the slot array to requested_capacity (0: the next size,
    // 16 and then doubling), keeping order and start.
    void grow(uint32_t requested_capacity = 0);

protected:
    void* element(uint32_t i) const {
        assert(i < _count);
        return _slots[slot_of(i)];
    }
    void push_back_pointer(void* p);
    void* pop_front_pointer();
    uint32_t find_pointer(const void* p) const;
    void insert_pointer(uint32_t i, void* p);
    void erase_at(uint32_t i);

private:
    uint32_t slot_of(int64_t i) const;
    // Copies element from into element to's slot.
    void move_element(uint32_t from, int64_t to);

    std::vector<void*> _slots;
    int32_t _start = 0;
    uint32_t _count = 0;
};

template <class T>
class RingQueue : public RingQueueBase {
public:
    T* operator[](uint32_t i) const { return static_cast<T*>(element(i)); }

    void push_back(T* p) { push_back_pointer(const_cast<void*>(static_cast<const void*>(p))); }
    // Callers test count() first.
    T* pop_front() { return static_cast<T*>(pop_front_pointer()); }
    // The first position holding p, or count() when there is none.
    uint32_t find(const T* p) const { return find_pointer(p); }
    // Inserts p before element i; i == count() appends.
    void insert(uint32_t i, T* p) { insert_pointer(i, const_cast<void*>(static_cast<const void*>(p))); }
    void erase(uint32_t i) { erase_at(i); }
};

// The first index whose entry equals pointer, or -1.
template <class P>
int32_t index_of_pointer(const P& pointer, const P* array, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (array[i] == pointer)
            return static_cast<int32_t>(i);
    return -1;
}

} // namespace kvl
