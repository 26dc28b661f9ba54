#pragma once
// Lua memory: the two allocator functions of the interpreters and the
// process-wide accounting of the Lua-heap allocator against the Lua memory
// limit, with the requests through which the allocator asks for collections.
// No allocator lets an exception out: a request it cannot serve returns null
// and Lua raises its memory error ("not enough memory") in the script.
#include "korvelx/utility/memory/heap.h"

#include "lua.h"

#include <cstddef>
#include <cstdint>

namespace kvl {

// Allocator kind 0: counted against the limit; from the heap given as user
// data (lua_heap_user_data() when the state is made), else from the default heap.
void* lua_heap_alloc(void* user_data, void* block, size_t old_size, size_t new_size);
// Allocator kind 1: the default heap, no accounting and no limit.
void* lua_plain_alloc(void* user_data, void* block, size_t old_size, size_t new_size);

// The handler installed on "LuaHeap" for interpreters of kind 0. It runs inside
// Lua's own allocation, where a collection is unsafe (a table may be half
// rehashed, a sweep half done): it writes its lines, asks the next update for a
// full collection and lets the request fail.
bool lua_out_of_memory(HeapBase* heap, size_t requested_bytes, void* state);

// The heap "LuaHeap" of the heap manager, or null when none was created.
HeapBase* find_lua_heap();
// The user data for lua_heap_alloc, looked up once per state: "LuaHeap"
// when it exists, else null.
void* lua_heap_user_data();
// Installs lua_out_of_memory on "LuaHeap", when it exists, with the state as its data.
void install_lua_out_of_memory_handler(lua_State* state);

namespace lua_memory {

constexpr uint32_t INITIAL_LIMIT = 2147483648u;
// The near-limit message and collection request start this far below the limit.
constexpr uint32_t NEAR_LIMIT_MARGIN = 102400;

uint32_t limit();
void set_limit(uint32_t bytes);
// The limit from "memory_lua_limit" (MB) when the setting is present and positive.
void apply_limit_setting();
// Bytes handed out by the Lua-heap allocator.
uint64_t usage();

// Served (and cleared) by the next update of an interpreter on the Lua heap.
bool full_collection_requested();
void request_full_collection();
void clear_full_collection_request();

// On from the start of a program switch until the new program runs.
bool proactive();
void set_proactive(bool on);

// Usage above which a proactive full collection is requested: limit / 100 * 80
// less 6 MB; none when not positive.
int64_t proactive_threshold(uint32_t limit);
// Usage above which the allocator reports being close to the limit.
uint32_t near_limit_threshold(uint32_t limit);

} // namespace lua_memory
} // namespace kvl
