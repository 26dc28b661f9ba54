#pragma once
// Where the physics library's memory comes from: the "PhysicsHeap" when the
// application made one, else the default heap with the bytes counted. The
// library calls it from its step thread too; the named heap locks itself.
#include "platform/physics/nx_foundation.h"

#include "korvelx/utility/auto_created_singleton.h"

#include <atomic>
#include <cstdint>

namespace kvl {
class HeapBase;
}

class PhysicsAllocator : public NxUserAllocator,
                         public kvl::AutoCreatedSingleton<PhysicsAllocator, kvl::EmptySingeltonTagStruct> {
public:
    PhysicsAllocator();
    ~PhysicsAllocator() override;

    void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className, NxMemoryType type) override;
    void* mallocDEBUG(size_t size, const char* fileName, int line) override;
    void* malloc(size_t size, NxMemoryType type) override;
    void* malloc(size_t size) override;
    void* realloc(void* memory, size_t size) override;
    void free(void* memory) override;
    void check() override {}

    kvl::HeapBase* heap() const { return _heap; }
    // Requests minus released block sizes, without the named heap only.
    int32_t bytes_allocated() const { return _bytes_allocated.load(std::memory_order_relaxed); }

private:
    kvl::HeapBase* _heap;
    std::atomic<int32_t> _bytes_allocated{0};
};
