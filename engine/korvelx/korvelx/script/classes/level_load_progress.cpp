#include "korvelx/script/classes/level_load_progress.h"

#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/linear/linearfile_manager.h"

namespace kvl {

int script_level_load_progress(lua_State* L) {
    lua_pushnumber(L, level_load_progress());
    return 1;
}

void register_level_load_progress(lua_State* L) {
    lua_pushcfunction(L, lua_guarded<&script_level_load_progress>);
    lua_setfield(L, LUA_GLOBALSINDEX, "level_load_progress");
}

} // namespace kvl
