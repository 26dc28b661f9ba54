// The global allocation functions, on the default heap. Built into every
// executable that links the engine (not into the library, whose archive
// members the linker might skip).
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/error.h"

#include <new>

namespace {

void* allocate_or_throw(std::size_t size) {
    if (size == 0)
        size = 1;
    void* p = kvl::default_heap().allocate(0, nullptr, size, 1, 0, 0, 0);
    if (p == nullptr)
        throw kvl::OOMException(size);
    return p;
}

void* allocate_aligned_or_throw(std::size_t size, std::align_val_t alignment) {
    if (size == 0)
        size = 1;
    void* p = kvl::default_heap().allocate(0, nullptr, size, 1, static_cast<std::size_t>(alignment), 0,
                                           kvl::ALLOCATEFLAG_ALIGNMENT);
    if (p == nullptr)
        throw kvl::OOMException(size);
    return p;
}

// The nothrow forms answer null instead of throwing.
template <class Allocate>
void* or_null(Allocate allocate) noexcept {
    try {
        return allocate();
    } catch (...) {
        return nullptr;
    }
}

void release(void* pointer) noexcept {
    if (pointer != nullptr)
        kvl::default_heap().deallocate(0, pointer);
}

} // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned_or_throw(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_aligned_or_throw(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return or_null([&] { return allocate_or_throw(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return or_null([&] { return allocate_or_throw(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return or_null([&] { return allocate_aligned_or_throw(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return or_null([&] { return allocate_aligned_or_throw(size, alignment); });
}

void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release(pointer); }
