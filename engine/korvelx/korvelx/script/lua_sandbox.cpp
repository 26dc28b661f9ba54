#include "korvelx/script/lua_sandbox.h"

#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/loading/script_loading.h"

#include "lauxlib.h"
#include "lualib.h"

namespace kvl {

namespace {

int production(lua_State*) { return 0; }

void set_global_nil(lua_State* L, const char* name) {
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

} // namespace

void open_sandboxed_libraries(lua_State* L) {
    luaL_openlibs(L);
    lua_pushcfunction(L, lua_guarded<lua_require>);
    lua_setfield(L, LUA_GLOBALSINDEX, "require");
    lua_pushcfunction(L, lua_guarded<lua_dofile>);
    lua_setfield(L, LUA_GLOBALSINDEX, "dofile");
    set_global_nil(L, "loadfile");
    lua_pushcfunction(L, lua_guarded<production>);
    lua_setfield(L, LUA_GLOBALSINDEX, "PRODUCTION");
    set_global_nil(L, "load");
    set_global_nil(L, "pcall");
    set_global_nil(L, "xpcall");
}

} // namespace kvl
