// Loading and running script files, and the error reporter that the call
// helpers place below every call.
#include "korvelx/script/loading/script_loading.h"

#include "korvelx/script/loading/chunk_io.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/lua_panic.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/files/compiled_file_path.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <exception>

namespace kvl {

namespace {

// The registry's table of the native path each required name resolved to.
char require_keys_slot;

void push_require_keys(lua_State* L) {
    lua_pushlightuserdata(L, &require_keys_slot);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &require_keys_slot);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Closes the archive on every way out of a load.
class ArchiveCloser {
public:
    explicit ArchiveCloser(Archive& archive) : _archive(archive) {}
    ~ArchiveCloser() { _archive.close(); }
    ArchiveCloser(const ArchiveCloser&) = delete;
    ArchiveCloser& operator=(const ArchiveCloser&) = delete;

private:
    Archive& _archive;
};

// The first argument as text; anything but a string or number reads as empty.
std::string text_argument(lua_State* L) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    return text ? std::string(text, length) : std::string();
}

bool has_lua_extension(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".lua") == 0;
}

} // namespace

int LuaInterpreter::report_error(lua_State* L) {
    lua_settop(L, 1);
    // An engine exception behind the error stays what it is; and reporting
    // must never throw from inside Lua's error handling.
    try {
        if (!has_kept_lua_exception(L))
            keep_lua_exception(L, std::make_exception_ptr(LuaRuntimeError(L, lua_error_message(L))));
    } catch (...) {
    }
    return 1;
}

namespace {

// Pushes the error reporter and the loaded chunk; answers the reporter's index.
int load_chunk(lua_State* L, const std::string& path) {
    // Some file systems raise a disk error for a missing file rather than
    // answering with an empty archive; both mean the same here.
    Archive archive = file_exists(path) ? VirtualFileSystem::instance()->open(path, "r", "", 0) : Archive();
    if (!is_valid_archive(archive))
        throw LuaCompileError("[Lua] Cannot load file " + path);
    ArchiveCloser closer(archive);
    if (archive.size() == 0)
        throw LuaCompileError("[Lua] Empty lua file " + path);
    lua_pushcfunction(L, LuaInterpreter::report_error);
    const int reporter = lua_gettop(L);
    // Source text and byte code load alike; the loader tells them apart.
    LuaChunkSource chunk(archive);
    if (lua_load(L, lua_chunk_reader, &chunk, path.c_str(), 1) != 0)
        throw LuaCompileError(lua_error_message(L));
    return reporter;
}

} // namespace

script::Stack LuaInterpreter::load_file(script::State state, const std::string& path) {
    lua_State* L = state.lua();
    const int top = lua_gettop(L);
    int reporter = 0;
    try {
        reporter = load_chunk(L, path);
    } catch (const LuaCompileError& error) {
        // A compiled file that does not load (cut short by a crash, damaged)
        // is read past to its source, which the next compile replaces it from.
        const std::string source = lua_source_of_compiled(path);
        if (source.empty() || !file_exists(path) || !file_exists(source))
            throw;
        lua_settop(L, top);
        log_wrn << "[Lua] Damaged compiled file " << path << " ignored, loading " << source << ": " << error.what()
                << std::endl;
        reporter = load_chunk(L, source);
    }
    return state.call(reporter, lua_gettop(L));
}

script::Stack LuaInterpreter::load_file(const std::string& path) { return load_file(script::State(_state), path); }

script::Stack LuaInterpreter::require(script::State state, const std::string& name) {
    lua_State* L = state.lua();
    const std::string path = "data/lib/" + (has_lua_extension(name) ? name : name + ".lua");
    // "util" and "util.lua" share one entry: the key is the file's native path,
    // found once for each name (a module a script asks for every frame does not
    // go through the file system every frame).
    push_require_keys(L);
    const int keys = lua_gettop(L);
    lua_getfield(L, keys, name.c_str());
    std::string key;
    if (lua_type(L, -1) == LUA_TSTRING) {
        key = lua_tostring(L, -1);
    } else {
        VirtualFileSystem* files = VirtualFileSystem::instance();
        key = files ? files->system_path(path) : path;
        lua_pushstring(L, key.c_str());
        lua_setfield(L, keys, name.c_str());
    }
    lua_pop(L, 1);

    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    lua_getfield(L, -1, "loaded");
    const int loaded = lua_gettop(L);
    lua_getfield(L, loaded, key.c_str());
    if (!lua_isnil(L, -1))
        return script::Stack(L, -1);
    lua_pop(L, 1);

    // Marked before it runs, so a file that fails or requires itself is not run again.
    lua_pushboolean(L, 1);
    lua_setfield(L, loaded, key.c_str());
    script::Stack results = load_file(state, compiled_file_path(path, 0));
    if (results.num_values() > 0 && lua_toboolean(L, results.first())) {
        lua_pushvalue(L, results.first());
        lua_setfield(L, loaded, key.c_str());
    }
    return results;
}

script::Stack LuaInterpreter::require(const std::string& name) { return require(script::State(_state), name); }

int lua_require(lua_State* L) {
    return LuaInterpreter::require(script::State(L), text_argument(L)).num_values();
}

int lua_dofile(lua_State* L) { return LuaInterpreter::load_file(script::State(L), text_argument(L)).num_values(); }

} // namespace kvl
