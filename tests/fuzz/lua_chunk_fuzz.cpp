// The engine's Lua chunk reader on text chunks, as a production compile runs
// it: read from an archive block by block with the PRODUCTION name filter
// set, then dumped; never run. Input that starts like byte code is left to
// the byte-code target.
#include "fuzz_target.h"

#include "korvelx/script/loading/chunk_io.h"
#include "korvelx/utility/files/memory_datastore.h"

#include "lua.h"

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view chunk_sources[] = {"script/loading/"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == LUA_SIGNATURE[0])
        return 0;
    kvl::Archive source("fuzz.lua", new kvl::ConstMemoryDataStore(data, static_cast<uint32_t>(size), false), 0, size,
                        false);
    kvl::Archive destination("fuzz.luac", new kvl::MemoryDataStore, 0, 0, true);
    // A syntax error is an ordinary result: LuaCompileError with the loader's message.
    kvl_fuzz::expect_error_or_success<kvl::LuaCompileError>({chunk_sources},
                                      [&] { kvl::compile_lua_chunk("@fuzz.lua", source, destination, true, false); });
    return 0;
}
