#pragma once
// A test stand-in for a heap's growth: a fixed buffer handed out from its
// start like a program break. New memory is filled with 0xFE, as the heaps'
// growth callbacks do, so the allocator's debug fill holds across growth.
#include "korvelx/utility/memory/segment_allocator.h"

#include <cstdlib>
#include <cstring>

namespace kvl::test {

class SbrkRegion {
public:
    explicit SbrkRegion(size_t capacity, size_t initial)
        : _capacity(capacity), _base(static_cast<char*>(std::aligned_alloc(1 << 20, capacity))), _break(_base + initial) {}
    ~SbrkRegion() { std::free(_base); }
    SbrkRegion(const SbrkRegion&) = delete;
    SbrkRegion& operator=(const SbrkRegion&) = delete;

    char* base() const { return _base; }
    char* current_break() const { return _break; }
    size_t used() const { return static_cast<size_t>(_break - _base); }
    int calls = 0;
    bool refuse = false;

    static char* grow(ptrdiff_t increment, void* user_data) {
        auto* self = static_cast<SbrkRegion*>(user_data);
        ++self->calls;
        if (increment == 0)
            return self->_break;
        if (self->refuse)
            return SegmentAllocator::growth_failure();
        char* old_break = self->_break;
        if (increment > 0) {
            if (static_cast<size_t>(increment) > static_cast<size_t>(self->_base + self->_capacity - old_break))
                return SegmentAllocator::growth_failure();
            std::memset(old_break, 0xFE, static_cast<size_t>(increment));
        } else if (static_cast<size_t>(-increment) > self->used()) {
            return SegmentAllocator::growth_failure();
        }
        self->_break += increment;
        return old_break;
    }

private:
    size_t _capacity;
    char* _base;
    char* _break;
};

} // namespace kvl::test
