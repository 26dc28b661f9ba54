#include "korvelx/script/loading/chunk_io.h"

#include "korvelx/script/lua_panic.h"
#include "korvelx/utility/error.h"

#include "lauxlib.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kvl {

namespace {

int production_name_filter(const char* name) { return is_production_name(name) ? 1 : 0; }

struct StateCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};

} // namespace

const char* lua_chunk_reader(lua_State*, void* data, size_t* size) {
    LuaChunkSource& source = *static_cast<LuaChunkSource*>(data);
    const uint64_t total = source.archive.size();
    const uint64_t position = source.archive.position();
    if (position >= total) {
        *size = 0;
        return nullptr;
    }
    const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(total - position, LuaChunkSource::BLOCK_SIZE));
    *size = source.archive.checked_read(source.block, wanted);
    return *size > 0 ? source.block : nullptr;
}

int lua_chunk_writer(lua_State*, const void* block, size_t size, void* archive) {
    static_cast<Archive*>(archive)->checked_write(block, static_cast<uint32_t>(size));
    return 0;
}

bool is_production_name(const char* name) { return std::strcmp(name, "PRODUCTION") == 0; }

void compile_lua_chunk(const std::string& chunk_name, Archive& source, Archive& destination, bool production,
                       bool swap) {
    // A state of the library's own: compiling needs no engine interpreter.
    std::unique_ptr<lua_State, StateCloser> state(luaL_newstate());
    KVL_CHECK_MSG(state != nullptr, "Could not create Lua state");
    lua_State* L = state.get();
    if (production)
        lua_setnamefilter(L, production_name_filter);
    LuaChunkSource chunk(source);
    if (lua_load(L, lua_chunk_reader, &chunk, chunk_name.c_str(), 1) != 0)
        throw LuaCompileError(lua_error_message(L));
    lua_dump(L, lua_chunk_writer, &destination, production ? 1 : 0, swap ? 1 : 0);
}

} // namespace kvl
