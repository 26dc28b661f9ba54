#pragma once
// A heap over one fixed block taken from the process heap. Its size is
// rounded down to whole megabytes; it never grows.
#include "korvelx/utility/memory/heap.h"

namespace kvl {

template <int Debug>
class StaticHeap : public Heap<Debug> {
public:
    // Throws ErrorWithCStack for invalid arguments, when no free region of
    // the address space is large enough, or when the process heap refuses.
    StaticHeap(const char* heap_name, size_t heap_size, size_t default_alignment, platform::CriticalSection* lock);
    ~StaticHeap() override;

protected:
    void* _heap_address = nullptr;
};

extern template class StaticHeap<0>;
extern template class StaticHeap<1>;

} // namespace kvl
