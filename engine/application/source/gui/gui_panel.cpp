#include "gui/gui_panel.h"

#include <algorithm>

namespace gui {

Panel::Panel(Object* parent) : ScriptReference(parent) { attach_to_parent(); }

Panel::Panel() : ScriptReference(RootTag{}) { set_parent_of_root(&null_object()); }

Panel::~Panel() { clear(); }

void Panel::clip_rect(float& x, float& y, float& width, float& height) const {
    x = _clip[0];
    y = _clip[1];
    width = _clip[2];
    height = _clip[3];
}

void Panel::set_world_shape(float x, float y, float w, float h) {
    const float ox = _x, oy = _y, ow = _width, oh = _height;
    const float old_clip[4] = {_clip[0], _clip[1], _clip[2], _clip[3]};
    Object::set_world_shape(x, y, w, h);

    _clip[0] = x;
    _clip[1] = y;
    _clip[2] = w;
    _clip[3] = h;
    if (_parent != &null_object()) {
        float px, py, pw, ph;
        _parent->clip_rect(px, py, pw, ph);
        _clip[0] = std::max(x, px);
        _clip[1] = std::max(y, py);
        _clip[2] = std::min(x + w, px + pw) - _clip[0];
        _clip[3] = std::min(y + h, py + ph) - _clip[1];
    }

    const float dx = x - ox, dy = y - oy, dw = w - ow, dh = h - oh;
    if (dw != 0.0f || dh != 0.0f) {
        const float rx = ow == 0.0f ? 0.0f : dw / ow;
        const float ry = oh == 0.0f ? 0.0f : dh / oh;
        for (Object* child : _children) {
            const AlignFactors& H = child->_halign;
            const AlignFactors& V = child->_valign;
            const float lx = child->_x - ox, ly = child->_y - oy;
            child->set_world_shape(x + lx * (1.0f + H.scale_position * rx) + dw * H.position,
                                   y + ly * (1.0f + V.scale_position * ry) + dh * V.position,
                                   child->_width * (1.0f + H.scale_size * rx) + dw * H.size,
                                   child->_height * (1.0f + V.scale_size * ry) + dh * V.size);
        }
    } else if (dx != 0.0f || dy != 0.0f) {
        for (Object* child : _children)
            child->set_world_shape(child->_x + dx, child->_y + dy, child->_width, child->_height);
    } else if (!std::equal(_clip, _clip + 4, old_clip)) {
        // Children recompute their own clipping.
        for (Object* child : _children)
            child->set_world_shape(child->_x, child->_y, child->_width, child->_height);
    }
}

void Panel::set_world_layer(int32_t layer) {
    const int32_t old = _layer;
    Object::set_world_layer(layer);
    if (layer == old)
        return;
    for (Object* child : _children)
        child->set_world_layer(layer_sum(child->_layer, int64_t{layer} - old));
}

void Panel::render(kvl::RenderDevice& device) {
    if (!_visible)
        return;
    for (Object* child : _children)
        child->render(device);
}

void Panel::tree_visibility_changed() {
    for (Object* child : _children)
        child->apply_visibility();
}

void Panel::refresh() {
    for (Object* child : _children)
        child->refresh();
}

Object* Panel::add_child(Object* object, lua_State* L, int settings) {
    if (L != nullptr && lua_type(L, settings) == LUA_TTABLE)
        object->configure(L, settings);
    _children.push_back(object);
    return object;
}

Panel* Panel::create_panel(lua_State* L, int settings) {
    Panel* panel = new Panel(this);
    try {
        add_child(panel, L, settings);
    } catch (...) {
        delete panel;
        throw;
    }
    return panel;
}

void Panel::remove(Object* object) {
    const auto found = std::find(_children.begin(), _children.end(), object);
    if (found == _children.end())
        return;
    _children.erase(found);
    delete object;
}

void Panel::clear() {
    for (Object* child : _children)
        delete child;
    _children.clear();
}

Object* Panel::child(int32_t index) const {
    if (index < 0 || index >= num_children())
        return nullptr;
    return _children[static_cast<size_t>(index)];
}

Object* Panel::find_child(kvl::idstring name) const {
    for (Object* child : _children)
        if (child->name() == name)
            return child;
    return nullptr;
}

} // namespace gui
