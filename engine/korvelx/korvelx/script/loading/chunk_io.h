#pragma once
// Moving Lua chunks between Lua and archives: the reader that loads source
// text or byte code from an archive, the writer that dumps byte code into
// one, and the compile of a source into byte code that the data compiler runs.
#include "korvelx/utility/files/archive.h"

#include "lua.h"

#include <cstddef>
#include <string>

namespace kvl {

// What lua_chunk_reader reads from: the archive and the block it hands out.
// Every load has its own, so the main and the loading thread, which both
// load scripts, never share a buffer.
struct LuaChunkSource {
    static constexpr size_t BLOCK_SIZE = 8012;

    explicit LuaChunkSource(Archive& source) : archive(source) {}

    Archive& archive;
    char block[BLOCK_SIZE];
};

// lua_Reader over a LuaChunkSource: the next part of the archive, at most
// BLOCK_SIZE bytes; null once the position has reached the end.
const char* lua_chunk_reader(lua_State* L, void* source, size_t* size);

// lua_Writer over an Archive: writes the block with the archive's bounds
// test and answers 0.
int lua_chunk_writer(lua_State* L, const void* block, size_t size, void* archive);

// The names whose calls production compiles drop: exactly "PRODUCTION".
bool is_production_name(const char* name);

// Compiles the source archive's chunk (source text) into byte code written to
// the destination archive, in a fresh Lua state of its own. Production
// compiles drop the calls of PRODUCTION and the debug information; swap
// writes for the other byte order. A source that does not compile throws
// LuaCompileError with the loader's message.
void compile_lua_chunk(const std::string& chunk_name, Archive& source, Archive& destination, bool production,
                       bool swap);

} // namespace kvl
