// The script class "GuiUnit": every method of "Object", then the rotation,
// the unit's name and mode, the unit itself and its aspect.
#include "gui/drawables/drawable_methods.h"
#include "gui/drawables/drawable_properties.h"
#include "gui/unit/gui_unit.h"
#include "world/unit.h"

namespace {
namespace gui_unit_stubs {

using gui::drawable_methods::self;

int rotation(lua_State* L) {
    lua_pushnumber(L, self<gui::GuiUnit>(L, "rotation").rotation() * gui::drawable::RADIANS_TO_DEGREES);
    return 1;
}

int set_rotation(lua_State* L) {
    gui::GuiUnit& unit = self<gui::GuiUnit>(L, "set_rotation");
    unit.set_rotation(static_cast<float>(lua_tonumber(L, 2)) * gui::drawable::DEGREES_TO_RADIANS);
    return 0;
}

int rotate(lua_State* L) {
    gui::GuiUnit& unit = self<gui::GuiUnit>(L, "rotate");
    unit.set_rotation(unit.rotation() + static_cast<float>(lua_tonumber(L, 2)) * gui::drawable::DEGREES_TO_RADIANS);
    return 0;
}

int unit_name(lua_State* L) {
    lua_pushstring(L, self<gui::GuiUnit>(L, "unit_name").unit_name().c_str());
    return 1;
}

int set_unit_name(lua_State* L) {
    gui::GuiUnit& unit = self<gui::GuiUnit>(L, "set_unit_name");
    // Anything but a text or a number is the empty name: the next spawn fails.
    const bool text = lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER;
    unit.set_unit_name(text ? kvl::idstring(lua_tostring(L, 2)) : kvl::idstring());
    return 0;
}

int detached(lua_State* L) {
    lua_pushboolean(L, self<gui::GuiUnit>(L, "detached").detached());
    return 1;
}

int set_detached(lua_State* L) {
    self<gui::GuiUnit>(L, "set_detached").set_detached(lua_toboolean(L, 2) != 0);
    return 0;
}

int unit(lua_State* L) {
    Unit* spawned = self<gui::GuiUnit>(L, "unit").unit();
    if (!spawned)
        return 0;
    spawned->push(L);
    return 1;
}

int aspect(lua_State* L) {
    lua_pushnumber(L, self<gui::GuiUnit>(L, "aspect").aspect());
    return 1;
}

} // namespace gui_unit_stubs
} // namespace

void gui::GuiUnit::register_script_methods(kvl::script::ClassBinding<GuiUnit>& binding) {
    using object_methods::Entry;
    const Entry entries[] = {
        {"rotation", kvl::lua_guarded<gui_unit_stubs::rotation>, 1},
        {"set_rotation", kvl::lua_guarded<gui_unit_stubs::set_rotation>, 2},
        {"rotate", kvl::lua_guarded<gui_unit_stubs::rotate>, 0},
        {"unit_name", kvl::lua_guarded<gui_unit_stubs::unit_name>, 1},
        {"set_unit_name", kvl::lua_guarded<gui_unit_stubs::set_unit_name>, 2},
        {"detached", kvl::lua_guarded<gui_unit_stubs::detached>, 1},
        {"set_detached", kvl::lua_guarded<gui_unit_stubs::set_detached>, 2},
        {"unit", kvl::lua_guarded<gui_unit_stubs::unit>, 1},
        {"aspect", kvl::lua_guarded<gui_unit_stubs::aspect>, 1},
    };
    object_methods::bind(binding);
    for (const Entry& entry : entries) {
        binding.function(entry.name, entry.function);
        if (entry.list != 0)
            drawable_methods::list_name(binding.state(), binding.table(),
                                        entry.list == 1 ? "__properties" : "__property_writers", entry.name);
    }
}
