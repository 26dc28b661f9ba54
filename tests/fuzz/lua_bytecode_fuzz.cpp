// Lua byte code as the game loads a ".luc" file: read from an archive block by
// block through the engine's chunk reader, once into a state on the game's own
// allocator (counted against the Lua memory limit) and once into one on the
// plain allocator. A damaged chunk must be a load error, never a memory error.
// What loads is dumped every way the data compiler writes byte code (debug and
// production, either byte order), and each dump must load again and dump to
// the same bytes. Nothing is run. Input that is not byte code is left to the
// text chunk target.
#include "fuzz_target.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/loading/chunk_io.h"
#include "korvelx/utility/files/memory_datastore.h"

#include "lua.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int append_to_string(lua_State*, const void* block, size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(block), size);
    return 0;
}

[[noreturn]] void bytecode_fuzz_fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// Loads bytes through the chunk reader; the function or the message is left on top.
int load_through_reader(lua_State* L, const std::string& bytes) {
    kvl::Archive archive("fuzz.luc",
                         new kvl::ConstMemoryDataStore(bytes.data(), static_cast<uint32_t>(bytes.size()), false), 0,
                         bytes.size(), false);
    kvl::LuaChunkSource source(archive);
    return lua_load(L, kvl::lua_chunk_reader, &source, "@fuzz.luc", 1);
}

std::string dump_top(lua_State* L, int strip, int swap) {
    std::string bytes;
    if (lua_dump(L, append_to_string, &bytes, strip, swap) != 0)
        bytecode_fuzz_fail("a loaded function does not dump", "");
    return bytes;
}

void load_and_redump(lua_State* L, const std::string& bytes) {
    lua_settop(L, 0);
    const int status = load_through_reader(L, bytes);
    if (status == LUA_ERRSYNTAX) {
        lua_settop(L, 0);
        return;
    }
    if (status != 0)
        bytecode_fuzz_fail("load failed other than as a damaged chunk", lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
    const int loaded = lua_gettop(L);
    for (int strip : {0, 1}) {
        for (int swap : {0, 1}) {
            lua_pushvalue(L, loaded);
            const std::string first = dump_top(L, strip, swap);
            lua_settop(L, loaded);
            if (load_through_reader(L, first) != 0)
                bytecode_fuzz_fail("a dump does not load again", lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
            if (dump_top(L, strip, swap) != first)
                bytecode_fuzz_fail("a dump loaded again dumps differently", "");
            lua_settop(L, loaded);
        }
    }
    lua_settop(L, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || data[0] != LUA_SIGNATURE[0])
        return 0;
    // Both live for the whole run, as the game's interpreters do.
    static kvl::LuaInterpreter* game_heap =
        new kvl::LuaInterpreter(0, false, false, false, kvl::LUA_ALLOCATOR_LUA_HEAP);
    static kvl::LuaInterpreter* plain = new kvl::LuaInterpreter(0, false, false, false, kvl::LUA_ALLOCATOR_PLAIN);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (kvl::LuaInterpreter* interpreter : {game_heap, plain})
        load_and_redump(interpreter->state(), bytes);
    return 0;
}
