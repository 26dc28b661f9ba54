#pragma once
// What Lua memory needs of the named heap "LuaHeap": reallocation that keeps the
// contents, release, the bytes in use and the out-of-memory handler slot. A
// narrow stand-in owned by the script layer until the heap manager is part of
// the engine core; the start-up publishes the heap that stands for "LuaHeap".
#include <cstddef>

namespace kvl {

class LuaHeapAccess {
public:
    // Called when the heap cannot serve a request; true means try once more.
    using OutOfMemoryHandler = bool (*)(LuaHeapAccess* heap, size_t requested_bytes, void* data);

    virtual ~LuaHeapAccess() = default;
    // A block of size bytes holding the old block's contents (block may be null);
    // null when the heap is exhausted and the handler gave up.
    virtual void* reallocate(void* block, size_t size) = 0;
    virtual void free(void* block) = 0;
    virtual size_t bytes_in_use() = 0;
    virtual void set_out_of_memory_handler(OutOfMemoryHandler handler, void* data) = 0;
};

// The heap "LuaHeap", or null when none was created.
LuaHeapAccess* find_lua_heap();
// Start-up and tests: publishes the heap ("LuaHeap"), or withdraws it with null.
void set_lua_heap(LuaHeapAccess* heap);

} // namespace kvl
