#pragma once
// Drawable<Kind, Engine>: what every drawable gui kind shares. The gui
// object part keeps the layout; the engine workspace object of the kind,
// made with the drawable and handed to deferred deletion with it, holds all
// drawing state, so every property reads and writes its main copy.
#include "gui/drawables/drawable_properties.h"
#include "gui/gui_object.h"
#include "gui/gui_workspace.h"

#include "korvelx/gui/draw_helper.h"
#include "korvelx/gui/workspace_lines.h"
#include "korvelx/gui/workspace_quads.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/deferred_delete.h"

#include "lua.h"

#include <cstdint>

namespace gui {

// The kind record's angle, in radians.
inline float engine_rotation(const kvl_gui::WorkspaceRect& e) { return e.rect().rotation; }
inline float engine_rotation(const kvl_gui::WorkspaceBitmap& e) { return e.bitmap().rotation; }
inline float engine_rotation(const kvl_gui::WorkspaceMultiBitmap& e) { return e.multi_bitmap().rotation; }
inline float engine_rotation(const kvl_gui::WorkspaceGradient& e) { return e.gradient().rotation; }
inline float engine_rotation(const kvl_gui::WorkspacePolyline& e) { return e.polyline().rotation; }
inline float engine_rotation(const kvl_gui::WorkspacePolygon& e) { return e.polygon().rotation; }

// The engine workspace a new drawable under parent draws in.
kvl_gui::Workspace& drawable_engine_workspace(Object* parent);

template <class Kind, class Engine>
class Drawable : public kvl::ScriptReference<Kind, Object> {
public:
    explicit Drawable(Object* parent)
        : kvl::ScriptReference<Kind, Object>(parent),
          _workspace_object(new Engine(&drawable_engine_workspace(parent))) {
        this->attach_to_parent();
    }
    ~Drawable() override {
        for (kvl_gui::DrawHelper* helper : _workspace_object->helpers())
            helper->detach();
        kvl::deferred_delete(_workspace_object);
    }

    void set_world_shape(float x, float y, float width, float height) override {
        Object::set_world_shape(x, y, width, height);
        _workspace_object->set_rect(x, y, width, height);
        // The engine's "no clip" unless the parent reports one.
        float cx = -1e10f, cy = -1e10f, cw = 2e10f, ch = 2e10f;
        this->_parent->clip_rect(cx, cy, cw, ch);
        _workspace_object->set_clip(cx, cy, cw, ch);
    }
    void set_world_layer(int32_t layer) override {
        Object::set_world_layer(layer);
        _workspace_object->set_layer(layer);
    }
    void render(kvl::RenderDevice& device) override {
        if (this->_visible)
            _workspace_object->draw(device);
    }
    void tree_visibility_changed() override {
        for (kvl_gui::DrawHelper* helper : _workspace_object->helpers())
            helper->set_merged(this->_tree_visible);
    }
    void refresh() override {
        if (_workspace_object->workspace()->merger())
            _workspace_object->invalidate();
    }

    // The shared properties.
    kvl::Color color() const {
        const float* c = _workspace_object->main_interface().color;
        return kvl::Color(c[0], c[1], c[2], c[3]);
    }
    void set_color(const kvl::Color& c) {
        const float* now = _workspace_object->main_interface().color;
        if (now[0] == c.r && now[1] == c.g && now[2] == c.b && now[3] == c.a)
            return;
        _workspace_object->set_color(c.r, c.g, c.b, c.a);
    }
    // Degrees.
    float rotation() const { return engine_rotation(*_workspace_object) * drawable::RADIANS_TO_DEGREES; }
    void set_rotation(float degrees) { _workspace_object->set_rotation(degrees * drawable::DEGREES_TO_RADIANS); }
    void rotate(float degrees) {
        _workspace_object->set_rotation(engine_rotation(*_workspace_object) + degrees * drawable::DEGREES_TO_RADIANS);
    }
    kvl::idstring render_template() const { return _workspace_object->main_interface().render_template_name; }
    void set_render_template(kvl::idstring name) { _workspace_object->set_render_template(name); }
    void set_blend_mode(const char* name) {
        int32_t source = 0, destination = 0;
        if (drawable::blend_mode_by_name(name, source, destination))
            _workspace_object->set_blend(source, destination);
    }
    void set_wrap_mode(const char* name) {
        int32_t mode = 0;
        if (drawable::wrap_mode_by_name(name, mode))
            _workspace_object->set_wrap_mode(mode);
    }

    // The five shared keys of the table at index, in their order.
    void configure_shared(lua_State* L, int table) {
        lua_getfield(L, table, "color");
        if (drawable::is_color(L, -1))
            set_color(drawable::color_at(L, -1));
        lua_pop(L, 1);
        lua_getfield(L, table, "rotation");
        if (lua_type(L, -1) == LUA_TNUMBER)
            set_rotation(static_cast<float>(lua_tonumber(L, -1)));
        lua_pop(L, 1);
        lua_getfield(L, table, "blend_mode");
        if (lua_type(L, -1) == LUA_TSTRING)
            set_blend_mode(lua_tostring(L, -1));
        lua_pop(L, 1);
        lua_getfield(L, table, "wrap_mode");
        if (lua_type(L, -1) == LUA_TSTRING)
            set_wrap_mode(lua_tostring(L, -1));
        lua_pop(L, 1);
        lua_getfield(L, table, "render_template");
        if (lua_type(L, -1) == LUA_TSTRING)
            set_render_template(kvl::idstring(lua_tostring(L, -1)));
        lua_pop(L, 1);
    }

    Engine& workspace_object() const { return *_workspace_object; }

protected:
    Engine* const _workspace_object;
};

} // namespace gui
