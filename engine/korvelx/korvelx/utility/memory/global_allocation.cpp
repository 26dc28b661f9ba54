#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/error.h"
#include "platform/memory/system_heap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kvl {

// With the global operator new replaced these live in the default heap like
// every other block. Without it (sanitizer builds) they go through the
// standard operators, so that operator delete still matches them.
#if KVL_REPLACE_GLOBAL_NEW

void* allocate_aligned(size_t size, size_t alignment) {
    if (size == 0)
        size = 1;
    void* p = default_heap().allocate(0, nullptr, size, 1, alignment, 0, ALLOCATEFLAG_ALIGNMENT);
    if (p == nullptr)
        throw OOMException(size);
    return p;
}

size_t allocation_size(const void* pointer) {
    return pointer == nullptr ? 0 : default_heap().allocation_size(pointer);
}

#else

void* allocate_aligned(size_t size, size_t alignment) {
    if (size == 0)
        size = 1;
    try {
        if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            return ::operator new(size, std::align_val_t(alignment));
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        throw OOMException(size);
    }
}

size_t allocation_size(const void* pointer) {
    return pointer == nullptr ? 0 : platform::system_allocation_size(pointer);
}

#endif

// Never resizes in place: a new block, the contents copied, the old released.
void* reallocate(void* pointer, size_t size) {
    if (size == 0) {
        ::operator delete(pointer);
        return nullptr;
    }
    void* fresh = nullptr;
    try {
        fresh = ::operator new(size);
    } catch (const std::bad_alloc&) {
        throw OOMException(size);
    }
    if (pointer != nullptr) {
        std::memcpy(fresh, pointer, std::min(allocation_size(pointer), size));
        ::operator delete(pointer);
    }
    return fresh;
}

} // namespace kvl
