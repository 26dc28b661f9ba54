#include "gui/drawables/rect.h"

namespace gui {

void Rect::configure(lua_State* L, int table) {
    table = kvl::script::absolute_index(L, table);
    Object::configure(L, table);
    configure_shared(L, table);
}

} // namespace gui
