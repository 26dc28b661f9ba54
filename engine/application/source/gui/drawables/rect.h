#pragma once
// gui::Rect: a solid rectangle in the object's colour.
#include "gui/drawables/drawable.h"

namespace gui {

class Rect : public Drawable<Rect, kvl_gui::WorkspaceRect> {
public:
    static constexpr uint32_t TYPE_ID = 0xC3E6B3EA;
    static constexpr const char* TYPE_NAME = "Rect";
    static void register_script_methods(kvl::script::ClassBinding<Rect>& binding);

    explicit Rect(Object* parent) : Drawable(parent) {}

    // The common settings, then the shared keys.
    void configure(lua_State* L, int table) override;
};

} // namespace gui
