#include "physics/physics_allocator.h"

#include "korvelx/utility/memory/heap.h"
#include "korvelx/utility/memory/heap_manager.h"

#include <new>

PhysicsAllocator::PhysicsAllocator() : _heap(kvl::HeapManager::instance().get_heap("PhysicsHeap")) {
    register_instance(this);
}

PhysicsAllocator::~PhysicsAllocator() = default;

void* PhysicsAllocator::mallocDEBUG(size_t size, const char*, int, const char*, NxMemoryType) { return malloc(size); }
void* PhysicsAllocator::mallocDEBUG(size_t size, const char*, int) { return malloc(size); }
void* PhysicsAllocator::malloc(size_t size, NxMemoryType) { return malloc(size); }

void* PhysicsAllocator::malloc(size_t size) {
    if (_heap)
        return _heap->allocate(1, nullptr, 1, size, 0, 0, 0);
    void* block = ::operator new(size);
    _bytes_allocated.fetch_add(static_cast<int32_t>(size), std::memory_order_relaxed);
    return block;
}

void* PhysicsAllocator::realloc(void* memory, size_t size) {
    if (_heap)
        return _heap->allocate(3, memory, 1, size, 0, 0, 0);
    const size_t old_size = kvl::allocation_size(memory);
    _bytes_allocated.fetch_add(static_cast<int32_t>(size) - static_cast<int32_t>(old_size),
                               std::memory_order_relaxed);
    return kvl::reallocate(memory, size);
}

void PhysicsAllocator::free(void* memory) {
    if (_heap) {
        _heap->deallocate(1, memory);
        return;
    }
    if (!memory)
        return;
    _bytes_allocated.fetch_sub(static_cast<int32_t>(kvl::allocation_size(memory)), std::memory_order_relaxed);
    ::operator delete(memory);
}
