// The script class "Gradient": every method of "Object", the shared ones,
// then the gradient's own.
#include "gui/drawables/drawable_methods.h"
#include "gui/drawables/gradient.h"

namespace {
namespace gradient_stubs {

using gui::drawable_methods::self;

int orientation(lua_State* L) {
    lua_pushstring(L, self<gui::Gradient>(L, "orientation").orientation());
    return 1;
}

int set_orientation(lua_State* L) {
    gui::Gradient& gradient = self<gui::Gradient>(L, "set_orientation");
    if (lua_type(L, 2) == LUA_TSTRING)
        gradient.set_orientation(lua_tostring(L, 2));
    return 0;
}

int clear_gradient_points(lua_State* L) {
    self<gui::Gradient>(L, "clear_gradient_points").clear_gradient_points();
    return 0;
}

int add_gradient_point(lua_State* L) {
    gui::Gradient& gradient = self<gui::Gradient>(L, "add_gradient_point");
    gradient.add_gradient_point(static_cast<float>(lua_tonumber(L, 2)), gui::drawable::color_at(L, 3));
    return 0;
}

int set_gradient_points(lua_State* L) {
    self<gui::Gradient>(L, "set_gradient_points").set_gradient_points(L, 2);
    return 0;
}

} // namespace gradient_stubs
} // namespace

void gui::Gradient::register_script_methods(kvl::script::ClassBinding<Gradient>& binding) {
    drawable_methods::bind(binding, false);
    binding.function("orientation", kvl::lua_guarded<gradient_stubs::orientation>);
    binding.function("set_orientation", kvl::lua_guarded<gradient_stubs::set_orientation>);
    binding.function("clear_gradient_points", kvl::lua_guarded<gradient_stubs::clear_gradient_points>);
    binding.function("add_gradient_point", kvl::lua_guarded<gradient_stubs::add_gradient_point>);
    binding.function("set_gradient_points", kvl::lua_guarded<gradient_stubs::set_gradient_points>);
    drawable_methods::list_name(binding.state(), binding.table(), "__properties", "orientation");
    drawable_methods::list_name(binding.state(), binding.table(), "__property_writers", "set_orientation");
}
