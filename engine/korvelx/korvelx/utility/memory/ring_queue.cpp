#include "korvelx/utility/memory/ring_queue.h"

namespace kvl {

uint32_t RingQueueBase::slot_of(int64_t i) const {
    const int64_t capacity = static_cast<int64_t>(_slots.size());
    int64_t slot = (_start + i) % capacity;
    if (slot < 0)
        slot += capacity;
    return static_cast<uint32_t>(slot);
}

void RingQueueBase::move_element(uint32_t from, int64_t to) {
    _slots[slot_of(to)] = _slots[slot_of(from)];
}

void RingQueueBase::grow(uint32_t requested_capacity) {
    const uint32_t old_capacity = capacity();
    uint32_t new_capacity = requested_capacity;
    if (new_capacity == 0)
        new_capacity = old_capacity < 9 ? 16 : old_capacity * 2;
    if (new_capacity <= old_capacity)
        return;
    _slots.resize(new_capacity, nullptr);

    // Elements that had wrapped past the old end go to their slots in the
    // larger ring. Each lands at or below its source only once that source's
    // lower neighbours have moved, so copying upwards is safe.
    const int64_t first_wrapped = static_cast<int64_t>(old_capacity) - _start;
    for (int64_t i = first_wrapped < 0 ? 0 : first_wrapped; i < _count; ++i) {
        const int64_t old_slot = _start + i - old_capacity;
        _slots[static_cast<uint32_t>((_start + i) % new_capacity)] = _slots[static_cast<uint32_t>(old_slot)];
    }
}

void RingQueueBase::push_back_pointer(void* p) {
    if (_count == capacity())
        grow();
    _slots[slot_of(_count)] = p;
    ++_count;
}

void* RingQueueBase::pop_front_pointer() {
    assert(_count > 0);
    void* p = _slots[static_cast<uint32_t>(_start)];
    _start = static_cast<int32_t>(slot_of(1));
    --_count;
    return p;
}

uint32_t RingQueueBase::find_pointer(const void* p) const {
    for (uint32_t i = 0; i < _count; ++i)
        if (element(i) == p)
            return i;
    return _count;
}

void RingQueueBase::insert_pointer(uint32_t i, void* p) {
    assert(i <= _count);
    if (_count == capacity())
        grow();
    if (i > _count / 2) {
        for (uint32_t j = _count; j > i; --j)
            move_element(j - 1, j);
    } else {
        for (uint32_t j = 0; j < i; ++j)
            move_element(j, static_cast<int64_t>(j) - 1);
        _start = static_cast<int32_t>(slot_of(-1));
    }
    _slots[slot_of(i)] = p;
    ++_count;
}

void RingQueueBase::erase_at(uint32_t i) {
    assert(i < _count);
    // Move whichever side is shorter: the back side from the middle on.
    if (i >= _count / 2) {
        for (uint32_t j = i + 1; j < _count; ++j)
            move_element(j, j - 1);
    } else {
        for (uint32_t j = i; j > 0; --j)
            move_element(j - 1, j);
        _start = static_cast<int32_t>(slot_of(1));
    }
    --_count;
}

} // namespace kvl
