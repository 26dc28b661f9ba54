#pragma once
// gui::Polyline: a line of a given width through points stored relative to
// the object's size, so that it stretches with the object.
#include "gui/drawables/drawable.h"

#include <vector>

namespace gui {

class Polyline : public Drawable<Polyline, kvl_gui::WorkspacePolyline> {
public:
    static constexpr uint32_t TYPE_ID = 0x721C9882;
    static constexpr const char* TYPE_NAME = "Polyline";
    static void register_script_methods(kvl::script::ClassBinding<Polyline>& binding);

    explicit Polyline(Object* parent) : Drawable(parent) {}

    // The common settings, the shared keys, "points", "line_width", "closed".
    void configure(lua_State* L, int table) override;

    // Points in workspace units from the object's top-left corner. A script
    // error while the width or height is 0: nothing to divide by.
    void set_points(const std::vector<kvl::Vector3>& points);
    // The table of Vector3 values at index; a script error for anything else.
    void set_points(lua_State* L, int table);
    float line_width() const { return _workspace_object->polyline().line_width; }
    void set_line_width(float width) { _workspace_object->set_line_width(width); }
    bool closed() const { return _workspace_object->polyline().closed; }
    void set_closed(bool closed) { _workspace_object->set_closed(closed); }
};

// The point divided by the object's size; a script error naming the method
// when either is 0.
kvl::Vector3 relative_point(const Object& object, const kvl::Vector3& point, const char* method);

} // namespace gui
