// The Lua chunk loader on text chunks: compiled in a fresh state on the
// engine's plain allocator, never run. Binary chunks come only from the
// game's own compiled data, so input that starts like one is left out.
#include "fuzz_target.h"

#include "korvelx/script/lua_memory.h"

#include "lauxlib.h"
#include "lua.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == LUA_SIGNATURE[0])
        return 0;
    lua_State* state = lua_newstate(kvl::lua_plain_alloc, nullptr);
    if (!state)
        return 0;
    kvl_fuzz::expect_error_or_success([&] {
        // A syntax error is an ordinary result with its message on the stack.
        luaL_loadbuffer(state, reinterpret_cast<const char*>(data), size, "=fuzz");
    });
    lua_close(state);
    return 0;
}
