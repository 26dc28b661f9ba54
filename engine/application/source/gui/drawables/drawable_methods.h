#pragma once
// The script methods every drawable kind registers after those of "Object":
// "set_color" to "set_blend_mode", then "set_wrap_mode" for the kinds that
// have it. "color", "rotation" and "render_template" are listed as
// properties, their setters as property writers.
#include "gui/drawables/drawable_properties.h"
#include "gui/gui_object_methods.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/values/color_script.h"

namespace gui::drawable_methods {

template <class Kind>
Kind& self(lua_State* L, const char* method) {
    return *kvl::script::stub_object<Kind>(L, method);
}

template <class Kind>
int set_color(lua_State* L) {
    Kind& object = self<Kind>(L, "set_color");
    object.set_color(drawable::color_at(L, 2));
    return 0;
}

template <class Kind>
int color(lua_State* L) {
    kvl::ScriptColor::push_value(L, self<Kind>(L, "color").color());
    return 1;
}

template <class Kind>
int rotation(lua_State* L) {
    lua_pushnumber(L, self<Kind>(L, "rotation").rotation());
    return 1;
}

template <class Kind>
int set_rotation(lua_State* L) {
    self<Kind>(L, "set_rotation").set_rotation(static_cast<float>(lua_tonumber(L, 2)));
    return 0;
}

template <class Kind>
int rotate(lua_State* L) {
    self<Kind>(L, "rotate").rotate(static_cast<float>(lua_tonumber(L, 2)));
    return 0;
}

template <class Kind>
int render_template(lua_State* L) {
    lua_pushstring(L, self<Kind>(L, "render_template").render_template().c_str());
    return 1;
}

template <class Kind>
int set_render_template(lua_State* L) {
    Kind& object = self<Kind>(L, "set_render_template");
    object.set_render_template(kvl::script::idstring_argument(L, 2));
    return 0;
}

template <class Kind>
int set_blend_mode(lua_State* L) {
    Kind& object = self<Kind>(L, "set_blend_mode");
    if (lua_type(L, 2) == LUA_TSTRING)
        object.set_blend_mode(lua_tostring(L, 2));
    return 0;
}

template <class Kind>
int set_wrap_mode(lua_State* L) {
    Kind& object = self<Kind>(L, "set_wrap_mode");
    if (lua_type(L, 2) == LUA_TSTRING)
        object.set_wrap_mode(lua_tostring(L, 2));
    return 0;
}

// Appends name to the class table's list "__properties" or "__property_writers".
void list_name(lua_State* L, int table, const char* list, const char* name);

template <class Kind>
void bind(kvl::script::ClassBinding<Kind>& binding, bool with_wrap_mode) {
    using object_methods::Entry;
    const Entry entries[] = {
        {"set_color", kvl::lua_guarded<set_color<Kind>>, 2},
        {"color", kvl::lua_guarded<color<Kind>>, 1},
        {"rotation", kvl::lua_guarded<rotation<Kind>>, 1},
        {"set_rotation", kvl::lua_guarded<set_rotation<Kind>>, 2},
        {"rotate", kvl::lua_guarded<rotate<Kind>>, 0},
        {"render_template", kvl::lua_guarded<render_template<Kind>>, 1},
        {"set_render_template", kvl::lua_guarded<set_render_template<Kind>>, 2},
        {"set_blend_mode", kvl::lua_guarded<set_blend_mode<Kind>>, 0},
    };
    object_methods::bind(binding);
    for (const Entry& entry : entries) {
        binding.function(entry.name, entry.function);
        if (entry.list != 0)
            list_name(binding.state(), binding.table(), entry.list == 1 ? "__properties" : "__property_writers",
                      entry.name);
    }
    if (with_wrap_mode)
        binding.function("set_wrap_mode", kvl::lua_guarded<set_wrap_mode<Kind>>);
}

} // namespace gui::drawable_methods
