#include "korvelx/script/lua_heap_seam.h"

#include <atomic>

namespace kvl {

namespace {
std::atomic<LuaHeapAccess*> g_lua_heap{nullptr};
}

LuaHeapAccess* find_lua_heap() { return g_lua_heap.load(std::memory_order_acquire); }

void set_lua_heap(LuaHeapAccess* heap) { g_lua_heap.store(heap, std::memory_order_release); }

} // namespace kvl
