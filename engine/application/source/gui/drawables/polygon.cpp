#include "gui/drawables/polygon.h"

#include "gui/drawables/polyline.h"

#include "korvelx/script/binding/stack_guard.h"

#include <vector>

namespace gui {

void Polygon::clear() { _workspace_object->set_vertices({}); }

void Polygon::add_triangle(const Corner (&corners)[3], const char* method) {
    std::vector<kvl_gui::WorkspacePolygon::Vertex> vertices = _workspace_object->polygon().vertices;
    for (const Corner& corner : corners) {
        const kvl::Vector3 p = relative_point(*this, corner.point, method);
        kvl_gui::WorkspacePolygon::Vertex vertex;
        vertex.x = p.x;
        vertex.y = p.y;
        vertex.z = p.z;
        vertex.has_color = corner.color.has_value();
        vertex.color = corner.color ? drawable::pack_color(*corner.color) : 0u;
        vertices.push_back(vertex);
    }
    _workspace_object->set_vertices(vertices);
}

void Polygon::add_convex(lua_State* L, int table, const std::optional<kvl::Color>& color) {
    drawable::require_table(L, table, "add_convex");
    table = kvl::script::absolute_index(L, table);
    const int n = static_cast<int>(lua_objlen(L, table));
    if (n < 3)
        return;
    const kvl::Vector3 first = drawable::vector_entry(L, table, 1, "add_convex");
    for (int k = 3; k <= n; ++k) {
        const Corner corners[3] = {{first, color},
                                   {drawable::vector_entry(L, table, k - 1, "add_convex"), color},
                                   {drawable::vector_entry(L, table, k, "add_convex"), color}};
        add_triangle(corners, "add_convex");
    }
}

void Polygon::add_triangles(lua_State* L, int table, const std::optional<kvl::Color>& color) {
    drawable::require_table(L, table, "add_triangles");
    table = kvl::script::absolute_index(L, table);
    const int n = static_cast<int>(lua_objlen(L, table));
    for (int k = 1; k <= n / 3; ++k) {
        Corner corners[3];
        for (int i = 0; i < 3; ++i)
            corners[i] = {drawable::vector_entry(L, table, 3 * k - 2 + i, "add_triangles"), color};
        add_triangle(corners, "add_triangles");
    }
}

void Polygon::add_colored_triangles(lua_State* L, int table) {
    const char* method = "add_colored_triangles";
    drawable::require_table(L, table, method);
    table = kvl::script::absolute_index(L, table);
    const int n = static_cast<int>(lua_objlen(L, table));
    for (int k = 1; k <= n / 6; ++k) {
        Corner corners[3];
        for (int i = 0; i < 3; ++i) {
            const int at = 6 * k - 5 + 2 * i;
            corners[i] = {drawable::vector_entry(L, table, at, method), drawable::color_entry(L, table, at + 1, method)};
        }
        add_triangle(corners, method);
    }
}

void Polygon::configure(lua_State* L, int table) {
    table = kvl::script::absolute_index(L, table);
    Object::configure(L, table);
    configure_shared(L, table);
    bool cleared = false;
    const auto clear_once = [&] {
        if (!cleared)
            clear();
        cleared = true;
    };
    const kvl::script::StackGuard guard(L);
    lua_getfield(L, table, "convex");
    if (lua_type(L, -1) == LUA_TTABLE) {
        clear_once();
        add_convex(L, lua_gettop(L), std::nullopt);
    }
    lua_getfield(L, table, "triangles");
    if (lua_type(L, -1) == LUA_TTABLE) {
        clear_once();
        add_triangles(L, lua_gettop(L), std::nullopt);
    }
    lua_getfield(L, table, "colored_triangles");
    if (lua_type(L, -1) == LUA_TTABLE) {
        clear_once();
        add_colored_triangles(L, lua_gettop(L));
    }
}

} // namespace gui
