#pragma once
// gui::Gradient: colour bands along one axis between sorted gradient points.
#include "gui/drawables/drawable.h"

namespace gui {

class Gradient : public Drawable<Gradient, kvl_gui::WorkspaceGradient> {
public:
    static constexpr uint32_t TYPE_ID = 0xCE8C4282;
    static constexpr const char* TYPE_NAME = "Gradient";
    static void register_script_methods(kvl::script::ClassBinding<Gradient>& binding);

    explicit Gradient(Object* parent) : Drawable(parent) {}

    // The common settings, the shared keys, "orientation", "gradient_points".
    void configure(lua_State* L, int table) override;

    // "horizontal" or "vertical".
    const char* orientation() const;
    // Any text but the two names is ignored.
    void set_orientation(const char* name);
    void clear_gradient_points();
    // After every point of equal or lower position.
    void add_gradient_point(float position, const kvl::Color& color);
    // {position, colour, position, colour, ...} at index; a trailing position
    // is not used. A script error unless it is a table of numbers and colours.
    void set_gradient_points(lua_State* L, int table);
};

} // namespace gui
