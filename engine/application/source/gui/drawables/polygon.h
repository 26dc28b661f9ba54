#pragma once
// gui::Polygon: triangles, from convex outlines or given one by one, in the
// object's colour or in colours of their own, with vertices stored relative
// to the object's size.
#include "gui/drawables/drawable.h"

#include <optional>

namespace gui {

class Polygon : public Drawable<Polygon, kvl_gui::WorkspacePolygon> {
public:
    static constexpr uint32_t TYPE_ID = 0xA5382EE4;
    static constexpr const char* TYPE_NAME = "Polygon";
    static void register_script_methods(kvl::script::ClassBinding<Polygon>& binding);

    explicit Polygon(Object* parent) : Drawable(parent) {}

    // The common settings, the shared keys, then "convex", "triangles" and
    // "colored_triangles", clearing once before the first of them.
    void configure(lua_State* L, int table) override;

    void clear();
    // The tables of Vector3 values (and Color values) at index. A script
    // error for an entry of the wrong kind, and while the width or height is
    // 0; triangles added before the error stay.
    void add_convex(lua_State* L, int table, const std::optional<kvl::Color>& color);
    void add_triangles(lua_State* L, int table, const std::optional<kvl::Color>& color);
    void add_colored_triangles(lua_State* L, int table);

private:
    struct Corner {
        kvl::Vector3 point;
        std::optional<kvl::Color> color;
    };
    void add_triangle(const Corner (&corners)[3], const char* method);
};

} // namespace gui
