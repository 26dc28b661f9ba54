// The script class "Polyline": every method of "Object", the shared ones,
// then the polyline's own.
#include "gui/drawables/drawable_methods.h"
#include "gui/drawables/polyline.h"

namespace {
namespace polyline_stubs {

using gui::drawable_methods::self;

int set_points(lua_State* L) {
    self<gui::Polyline>(L, "set_points").set_points(L, 2);
    return 0;
}

int set_line_width(lua_State* L) {
    self<gui::Polyline>(L, "set_line_width").set_line_width(static_cast<float>(lua_tonumber(L, 2)));
    return 0;
}

int line_width(lua_State* L) {
    lua_pushnumber(L, self<gui::Polyline>(L, "line_width").line_width());
    return 1;
}

int set_closed(lua_State* L) {
    self<gui::Polyline>(L, "set_closed").set_closed(lua_toboolean(L, 2) != 0);
    return 0;
}

int closed(lua_State* L) {
    lua_pushboolean(L, self<gui::Polyline>(L, "closed").closed());
    return 1;
}

} // namespace polyline_stubs
} // namespace

void gui::Polyline::register_script_methods(kvl::script::ClassBinding<Polyline>& binding) {
    drawable_methods::bind(binding, false);
    binding.function("set_points", kvl::lua_guarded<polyline_stubs::set_points>);
    binding.function("set_line_width", kvl::lua_guarded<polyline_stubs::set_line_width>);
    binding.function("line_width", kvl::lua_guarded<polyline_stubs::line_width>);
    binding.function("set_closed", kvl::lua_guarded<polyline_stubs::set_closed>);
    binding.function("closed", kvl::lua_guarded<polyline_stubs::closed>);
    lua_State* L = binding.state();
    drawable_methods::list_name(L, binding.table(), "__properties", "line_width");
    drawable_methods::list_name(L, binding.table(), "__properties", "closed");
    drawable_methods::list_name(L, binding.table(), "__property_writers", "set_line_width");
    drawable_methods::list_name(L, binding.table(), "__property_writers", "set_closed");
}
