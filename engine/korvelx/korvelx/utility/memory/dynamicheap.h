#pragma once
// A heap over a range of address space reserved once and committed in 1 MB
// blocks as its allocator grows. Before the memory budgets are loaded the
// heap may use its whole reservation; afterwards its maximum size is the
// limit.
#include "korvelx/utility/memory/heap.h"

namespace kvl {

template <int Debug>
class DynamicHeap : public Heap<Debug> {
public:
    static constexpr size_t BLOCK_SIZE = 1024 * 1024;

    // Throws ErrorWithCStack for invalid arguments or when the address space
    // cannot be reserved; the lock may be null.
    DynamicHeap(const char* heap_name, size_t heap_size_max, size_t default_alignment,
                platform::CriticalSection* lock);
    ~DynamicHeap() override;

    char* morecore(ptrdiff_t increment) override;

    size_t heap_size_max() const { return _heap_size_max; }
    char* reserved_base() const { return _reserved_base; }
    size_t reserved_size() const { return _reserved_size; }
    char* current_break() const { return _break; }
    size_t committed_blocks() const { return _committed_blocks; }

protected:
    size_t _heap_size_max = 0;
    char* _reserved_base = nullptr;
    size_t _reserved_size = 0;
    char* _break = nullptr;
    size_t _block_size = BLOCK_SIZE;
    size_t _committed_blocks = 0;
};

extern template class DynamicHeap<0>;
extern template class DynamicHeap<1>;

} // namespace kvl
