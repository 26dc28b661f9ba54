// The script class "Polygon": every method of "Object", the shared ones,
// then the polygon's own.
#include "gui/drawables/drawable_methods.h"
#include "gui/drawables/polygon.h"

namespace {
namespace polygon_stubs {

using gui::drawable_methods::self;

// The optional colour argument: nothing when absent, else a Color value.
std::optional<kvl::Color> optional_color(lua_State* L, int index) {
    if (lua_isnoneornil(L, index))
        return std::nullopt;
    return gui::drawable::color_at(L, index);
}

int clear(lua_State* L) {
    self<gui::Polygon>(L, "clear").clear();
    return 0;
}

int add_convex(lua_State* L) {
    gui::Polygon& polygon = self<gui::Polygon>(L, "add_convex");
    polygon.add_convex(L, 2, optional_color(L, 3));
    return 0;
}

int add_triangles(lua_State* L) {
    gui::Polygon& polygon = self<gui::Polygon>(L, "add_triangles");
    polygon.add_triangles(L, 2, optional_color(L, 3));
    return 0;
}

int add_colored_triangles(lua_State* L) {
    self<gui::Polygon>(L, "add_colored_triangles").add_colored_triangles(L, 2);
    return 0;
}

} // namespace polygon_stubs
} // namespace

void gui::Polygon::register_script_methods(kvl::script::ClassBinding<Polygon>& binding) {
    drawable_methods::bind(binding, false);
    binding.function("clear", kvl::lua_guarded<polygon_stubs::clear>);
    binding.function("add_convex", kvl::lua_guarded<polygon_stubs::add_convex>);
    binding.function("add_triangles", kvl::lua_guarded<polygon_stubs::add_triangles>);
    binding.function("add_colored_triangles", kvl::lua_guarded<polygon_stubs::add_colored_triangles>);
}
