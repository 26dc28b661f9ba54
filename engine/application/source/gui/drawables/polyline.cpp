#include "gui/drawables/polyline.h"

#include "korvelx/script/binding/stack_guard.h"

#include <string>

namespace gui {

kvl::Vector3 relative_point(const Object& object, const kvl::Vector3& point, const char* method) {
    if (object.width() == 0.0f || object.height() == 0.0f)
        throw kvl::LuaRuntimeError(std::string(method) + ": the object has no size to place points in");
    return kvl::Vector3(point.x / object.width(), point.y / object.height(), point.z);
}

void Polyline::set_points(const std::vector<kvl::Vector3>& points) {
    std::vector<kvl::Vector3> relative;
    relative.reserve(points.size());
    for (const kvl::Vector3& point : points)
        relative.push_back(relative_point(*this, point, "set_points"));
    _workspace_object->set_points(relative);
}

void Polyline::set_points(lua_State* L, int table) {
    drawable::require_table(L, table, "set_points");
    table = kvl::script::absolute_index(L, table);
    const int length = static_cast<int>(lua_objlen(L, table));
    std::vector<kvl::Vector3> points;
    points.reserve(static_cast<size_t>(length));
    for (int i = 1; i <= length; ++i)
        points.push_back(drawable::vector_entry(L, table, i, "set_points"));
    set_points(points);
}

void Polyline::configure(lua_State* L, int table) {
    table = kvl::script::absolute_index(L, table);
    Object::configure(L, table);
    configure_shared(L, table);
    const kvl::script::StackGuard guard(L);
    lua_getfield(L, table, "points");
    if (lua_type(L, -1) == LUA_TTABLE)
        set_points(L, lua_gettop(L));
    lua_getfield(L, table, "line_width");
    if (lua_type(L, -1) == LUA_TNUMBER)
        set_line_width(static_cast<float>(lua_tonumber(L, -1)));
    lua_getfield(L, table, "closed");
    if (lua_type(L, -1) == LUA_TBOOLEAN)
        set_closed(lua_toboolean(L, -1) != 0);
}

} // namespace gui
