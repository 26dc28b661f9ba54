#include "gui/drawables/drawable.h"
#include "gui/drawables/drawable_methods.h"

namespace gui {

kvl_gui::Workspace& drawable_engine_workspace(Object* parent) {
    // Only a panel of a workspace creates drawables.
    KVL_CHECK_MSG(parent->workspace() != nullptr, "a drawable needs a workspace");
    return parent->workspace()->engine_workspace();
}

void drawable_methods::list_name(lua_State* L, int table, const char* list, const char* name) {
    lua_getfield(L, table, list);
    lua_pushstring(L, name);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
}

} // namespace gui
