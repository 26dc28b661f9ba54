#include "gui/gui_object.h"

#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/utility/maths/nice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gui {

Object::Object(Object* parent) : _workspace(parent->_workspace), _parent(parent) {}

Object::Object(RootTag) : _parent(this) {}

Object::~Object() = default;

Object& Object::null_object() {
    // Built on first use so that its class registers after the interpreter
    // layer is up.
    static Object sentinel{RootTag{}};
    return sentinel;
}

void Object::attach_to_parent() {
    set_world_layer(_parent->_layer);
    set_world_shape(_parent->_x, _parent->_y, _parent->_width, _parent->_height);
    apply_visibility();
}

void Object::apply_visibility() {
    const bool effective = _visible && _parent->_tree_visible;
    if (effective == _tree_visible)
        return;
    _tree_visible = effective;
    tree_visibility_changed();
}

void Object::set_visible(bool visible) {
    _visible = visible;
    apply_visibility();
}

Object* Object::root() {
    Object* sentinel = &null_object();
    Object* object = this;
    while (object->_parent != sentinel && object->_parent != object)
        object = object->_parent;
    return object;
}

bool Object::inside(float x, float y) const {
    return _x <= x && x <= _x + _width && _y <= y && y <= _y + _height;
}

void Object::clip_rect(float&, float&, float&, float&) const {}

void Object::set_world_shape(float x, float y, float width, float height) {
    _x = x;
    _y = y;
    _width = width;
    _height = height;
}

void Object::set_world_layer(int32_t layer) { _layer = layer; }

void Object::render(kvl::RenderDevice&) {}

namespace {
namespace gui_object_configure {

// The number under key, when the field is a number.
bool number_field(lua_State* L, int table, const char* key, float& out) {
    float value = 0.0f;
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, key);
        if (lua_type(L, -1) != LUA_TNUMBER)
            return false;
        value = static_cast<float>(lua_tonumber(L, -1));
    }
    // A shape that is no number would reach the layout of every child and
    // the merger's vertices; the settings table is the call's argument. Raised
    // with no stack guard alive, which would drop the error's text.
    if (!kvl::nice(value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        kvl::script::refuse_argument(L, "Object:configure", table, key, "finite numbers",
                                     std::isnan(value) ? "nan" : text);
    }
    out = value;
    return true;
}

void size_keys(Object& object, lua_State* L, int table, const char* width_key, const char* height_key) {
    float width = object.width(), height = object.height();
    const bool has_width = number_field(L, table, width_key, width);
    const bool has_height = number_field(L, table, height_key, height);
    if (has_width || has_height)
        object.set_world_shape(object.world_x(), object.world_y(), width, height);
}

} // namespace gui_object_configure
} // namespace

bool read_align_argument(lua_State* L, int index, bool horizontal, AlignFactors& out);

void Object::configure(lua_State* L, int table) {
    using namespace gui_object_configure;
    if (table < 0)
        table = lua_gettop(L) + table + 1;
    float lx = local_x(), ly = local_y();
    const bool has_x = number_field(L, table, "x", lx);
    const bool has_y = number_field(L, table, "y", ly);
    if (has_x || has_y)
        set_world_shape(_parent->_x + lx, _parent->_y + ly, _width, _height);
    size_keys(*this, L, table, "width", "height");
    size_keys(*this, L, table, "w", "h");
    for (const bool horizontal : {true, false}) {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, horizontal ? "halign" : "valign");
        if (!lua_isnil(L, -1))
            read_align_argument(L, lua_gettop(L), horizontal, horizontal ? _halign : _valign);
    }
    float layer_number = 0.0f;
    if (number_field(L, table, "layer", layer_number)) {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "layer");
        // Layers are whole numbers a float holds exactly.
        const double layer = std::clamp(double(lua_tonumber(L, -1)), -16777216.0, 16777216.0);
        set_world_layer(layer_sum(_parent->_layer, static_cast<int64_t>(layer)));
    }
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "name");
        if (lua_type(L, -1) == LUA_TSTRING)
            set_name(kvl::idstring(lua_tostring(L, -1)));
    }
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "visible");
        if (lua_type(L, -1) == LUA_TBOOLEAN)
            set_visible(lua_toboolean(L, -1) != 0);
    }
    if (_script.can_deref(L)) {
        const kvl::script::StackGuard guard(L);
        const int script = _script.deref(L);
        lua_getfield(L, script, "configure");
        if (!lua_isnil(L, -1)) {
            lua_pushvalue(L, table);
            lua_call(L, 1, 0);
        }
    }
}

namespace {
namespace gui_align_names {

struct NamedFactors {
    const char* horizontal;
    const char* vertical;
    AlignFactors factors;
};

const NamedFactors table[] = {
    {"left", "top", {0, 0, 0, 0}},    {"right", "bottom", {1, 0, 0, 0}}, {"center", "center", {0.5f, 0, 0, 0}},
    {"grow", "grow", {0, 1, 0, 0}},   {"scale", "scale", {0, 0, 1, 1}},
};

} // namespace gui_align_names
} // namespace

bool align_factors_by_name(const char* name, bool horizontal, AlignFactors& out) {
    for (const auto& entry : gui_align_names::table) {
        if (std::strcmp(name, horizontal ? entry.horizontal : entry.vertical) == 0) {
            out = entry.factors;
            return true;
        }
    }
    return false;
}

const char* align_factors_name(const AlignFactors& factors, bool horizontal) {
    for (const auto& entry : gui_align_names::table)
        if (entry.factors == factors)
            return horizontal ? entry.horizontal : entry.vertical;
    return nullptr;
}

// A name of the table or a table of up to four factors; anything else
// leaves out unchanged.
bool read_align_argument(lua_State* L, int index, bool horizontal, AlignFactors& out) {
    if (lua_type(L, index) == LUA_TSTRING)
        return align_factors_by_name(lua_tostring(L, index), horizontal, out);
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    const kvl::script::StackGuard guard(L);
    const int length = static_cast<int>(lua_objlen(L, index));
    float values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && (i < 2 || i < length); ++i) {
        lua_rawgeti(L, index, i + 1);
        values[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    out = AlignFactors{values[0], values[1], values[2], values[3]};
    return true;
}

} // namespace gui
