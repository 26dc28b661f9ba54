// The script-value serialiser reading a saved-game stream: a fresh state with
// the value classes bound reads one value under a protected call, so Lua's
// own errors (a nil table key) end the read like the reader's own. The first
// byte chooses inline texts or a string table of a few texts.
#include "fuzz_target.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/script_serializer.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_string_table.h"

#include "lua.h"

#include <algorithm>
#include <cstring>

namespace {

// The reader's own sources (see fuzz_target.h).
constexpr std::string_view serializer_sources[] = {"script/values/script_serializer.cpp",
                                                   "utility/xml_string_table.cpp"};

struct Read {
    kvl::ScriptSerializer* serializer;
    kvl::Archive* archive;
};

int read_one(lua_State* L) {
    auto* read = static_cast<Read*>(lua_touserdata(L, 1));
    read->serializer->read_value(*read->archive, L);
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool with_table = (data[0] & 1) != 0;
    const uint8_t* stream = data + 1;
    const size_t stream_size = size - 1;

    kvl::LuaInterpreter interpreter(0, true, false, false, kvl::LUA_ALLOCATOR_PLAIN);
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);

    void* copy = ::operator new(std::max<size_t>(stream_size, 1));
    std::memcpy(copy, stream, stream_size);
    const bool bounded = (data[0] & 2) != 0;
    kvl::Archive archive("fuzz.sav", new kvl::ConstMemoryDataStore(copy, static_cast<uint32_t>(stream_size), true),
                         0, stream_size, !bounded);

    kvl::StringTable strings(2);
    for (const char* text : {"name", "hero", "level"})
        strings.index_of(text);
    kvl::ScriptSerializer serializer;
    if (with_table)
        serializer.set_string_table(&strings);

    Read read{&serializer, &archive};
    lua_pushcfunction(L, kvl::lua_guarded<read_one>);
    lua_pushlightuserdata(L, &read);
    kvl_fuzz::expect_error_or_success({serializer_sources, kvl_fuzz::archive_sources}, [&] {
        if (lua_pcall(L, 1, 1, 0) != 0)
            kvl::forget_kept_lua_exception(L);
    });
    return 0;
}
