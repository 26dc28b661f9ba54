// The script class "Panel": every method of "Object", then the panel's own.
#include "gui/definitions/gui_definition.h"
#include "gui/gui_object_methods.h"
#include "gui/gui_panel.h"
#include "gui/drawables/bitmap.h"
#include "gui/drawables/gradient.h"
#include "gui/drawables/multi_bitmap.h"
#include "gui/drawables/polygon.h"
#include "gui/drawables/polyline.h"
#include "gui/drawables/rect.h"
#include "gui/text/text.h"
#include "gui/unit/gui_unit.h"
#include "gui/video/video.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/utility/error.h"

namespace {
namespace panel_stubs {

gui::Panel& self(lua_State* L, const char* method) { return *kvl::script::stub_object<gui::Panel>(L, method); }

int panel(lua_State* L) {
    self(L, "panel").create_panel(L, 2)->push(L);
    return 1;
}

template <class Kind>
int create(lua_State* L) {
    self(L, Kind::TYPE_NAME).template create_child<Kind>(L, 2)->push(L);
    return 1;
}

int gui(lua_State* L) {
    gui::Panel& panel = self(L, "gui");
    // A number names the definition by its text.
    gui::Object* object = gui::create_gui(panel, L, gui::definition_argument(L, 2, "Panel:gui"), 3);
    if (object)
        object->push(L);
    else
        lua_pushnil(L);
    return 1;
}

int remove(lua_State* L) {
    gui::Panel& panel = self(L, "remove");
    if (gui::Object* object = kvl::script::reference_cast<gui::Object>(L, 2))
        panel.remove(object);
    return 0;
}

int clear(lua_State* L) {
    self(L, "clear").clear();
    return 0;
}

int num_children(lua_State* L) {
    lua_pushinteger(L, self(L, "num_children").num_children());
    return 1;
}

int child(lua_State* L) {
    const gui::Panel& panel = self(L, "child");
    gui::Object* found = nullptr;
    if (lua_type(L, 2) == LUA_TNUMBER)
        found = panel.child(static_cast<int32_t>(lua_tointeger(L, 2)));
    else
        found = panel.find_child(lua_type(L, 2) == LUA_TSTRING
                                     ? kvl::script::name_argument(L, 2, "Panel:child", "name")
                                     : kvl::idstring());
    if (!found)
        return 0;
    found->push(L);
    return 1;
}

int children(lua_State* L) {
    const gui::Panel& panel = self(L, "children");
    lua_createtable(L, panel.num_children(), 0);
    int index = 1;
    for (gui::Object* object : panel.children()) {
        object->push(L);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

} // namespace panel_stubs
} // namespace

void gui::Panel::register_script_methods(kvl::script::ClassBinding<Panel>& binding) {
    object_methods::bind(binding);
    binding.function("panel", kvl::lua_guarded<panel_stubs::panel>);
    binding.function("rect", kvl::lua_guarded<panel_stubs::create<Rect>>);
    binding.function("bitmap", kvl::lua_guarded<panel_stubs::create<Bitmap>>);
    binding.function("multi_bitmap", kvl::lua_guarded<panel_stubs::create<MultiBitmap>>);
    binding.function("text", kvl::lua_guarded<panel_stubs::create<Text>>);
    binding.function("gradient", kvl::lua_guarded<panel_stubs::create<Gradient>>);
    binding.function("polyline", kvl::lua_guarded<panel_stubs::create<Polyline>>);
    binding.function("polygon", kvl::lua_guarded<panel_stubs::create<Polygon>>);
    binding.function("unit", kvl::lua_guarded<panel_stubs::create<GuiUnit>>);
    binding.function("video", kvl::lua_guarded<panel_stubs::create<Video>>);
    binding.function("gui", kvl::lua_guarded<panel_stubs::gui>);
    binding.function("remove", kvl::lua_guarded<panel_stubs::remove>);
    binding.function("clear", kvl::lua_guarded<panel_stubs::clear>);
    binding.function("child", kvl::lua_guarded<panel_stubs::child>);
    binding.function("children", kvl::lua_guarded<panel_stubs::children>);
    binding.function("num_children", kvl::lua_guarded<panel_stubs::num_children>);
    for (const char* name : {"num_children", "children"}) {
        lua_State* L = binding.state();
        lua_getfield(L, binding.table(), "__properties");
        lua_pushstring(L, name);
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        lua_pop(L, 1);
    }
}
