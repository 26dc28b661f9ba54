#pragma once
// gui::Panel: the container of the gui. It owns its children in creation
// order and keeps them laid out, layered, clipped and shown with it; it draws
// nothing itself.
#include "gui/gui_object.h"

#include <vector>

namespace gui {

class Panel : public kvl::ScriptReference<Panel, Object> {
public:
    static constexpr uint32_t TYPE_ID = 0x403E3085;
    static constexpr const char* TYPE_NAME = "Panel";
    static void register_script_methods(kvl::script::ClassBinding<Panel>& binding);

    // A child panel of parent.
    explicit Panel(Object* parent);
    // A workspace's root panel: the sentinel as parent, zero rectangle.
    Panel();
    ~Panel() override;

    void clip_rect(float& x, float& y, float& width, float& height) const override;
    void set_world_shape(float x, float y, float width, float height) override;
    void set_world_layer(int32_t layer) override;
    void render(kvl::RenderDevice& device) override;
    void tree_visibility_changed() override;
    void refresh() override;

    // Configures the new child with the table at settings (when it is one),
    // then appends it.
    Object* add_child(Object* object, lua_State* L, int settings);
    Panel* create_panel(lua_State* L, int settings);
    // A new child of the kind, configured and appended as add_child does.
    template <class Kind>
    Kind* create_child(lua_State* L, int settings) {
        Kind* object = new Kind(this);
        try {
            add_child(object, L, settings);
        } catch (...) {
            delete object;
            throw;
        }
        return object;
    }
    // Deletes a direct child; anything else changes nothing.
    void remove(Object* object);
    void clear();
    // Null outside the list.
    Object* child(int32_t index) const;
    Object* find_child(kvl::idstring name) const;
    const std::vector<Object*>& children() const { return _children; }
    int32_t num_children() const { return static_cast<int32_t>(_children.size()); }

private:
    std::vector<Object*> _children;
    float _clip[4] = {0, 0, 0, 0};
};

} // namespace gui
