#include "gui/drawables/gradient.h"

#include "korvelx/script/binding/stack_guard.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gui {

const char* Gradient::orientation() const {
    return _workspace_object->gradient().orientation == 0 ? "horizontal" : "vertical";
}

void Gradient::set_orientation(const char* name) {
    if (std::strcmp(name, "horizontal") == 0)
        _workspace_object->set_orientation(0);
    else if (std::strcmp(name, "vertical") == 0)
        _workspace_object->set_orientation(1);
}

void Gradient::clear_gradient_points() { _workspace_object->set_points({}); }

void Gradient::add_gradient_point(float position, const kvl::Color& color) {
    using Point = kvl_gui::WorkspaceGradient::Point;
    std::vector<Point> points = _workspace_object->gradient().points;
    const Point point{position, drawable::pack_color(color)};
    // Before the first point further along: equal positions keep their order.
    const auto at = std::upper_bound(points.begin(), points.end(), position,
                                     [](float p, const Point& other) { return p < other.offset; });
    points.insert(at, point);
    _workspace_object->set_points(points);
}

void Gradient::set_gradient_points(lua_State* L, int table) {
    drawable::require_table(L, table, "set_gradient_points");
    table = kvl::script::absolute_index(L, table);
    const int length = static_cast<int>(lua_objlen(L, table));
    // Read whole before anything changes: a bad entry leaves the points as they were.
    std::vector<std::pair<float, kvl::Color>> read;
    for (int i = 1; i < length; i += 2)
        read.emplace_back(drawable::number_entry(L, table, i),
                          drawable::color_entry(L, table, i + 1, "set_gradient_points"));
    clear_gradient_points();
    for (const auto& [position, color] : read)
        add_gradient_point(position, color);
}

void Gradient::configure(lua_State* L, int table) {
    table = kvl::script::absolute_index(L, table);
    Object::configure(L, table);
    configure_shared(L, table);
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "orientation");
        if (lua_type(L, -1) == LUA_TSTRING)
            set_orientation(lua_tostring(L, -1));
    }
    const kvl::script::StackGuard guard(L);
    lua_getfield(L, table, "gradient_points");
    if (lua_type(L, -1) == LUA_TTABLE)
        set_gradient_points(L, lua_gettop(L));
}

} // namespace gui
