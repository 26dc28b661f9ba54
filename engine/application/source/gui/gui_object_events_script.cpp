// The script methods of "Object" that register with the object's workspace:
// one callback per event kind, the after-functions, and the animations.
#include "gui/gui_object_methods.h"
#include "gui/gui_workspace.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/error.h"

#include "lauxlib.h"

#include <string>

namespace gui::object_methods {
namespace {
namespace object_event_stubs {

Object& self(lua_State* L) {
    Object* object = kvl::script::reference_cast<Object>(L, 1);
    if (!object)
        kvl::script::throw_no_object(Object::TYPE_NAME, "method");
    return *object;
}

Workspace& workspace_of(Object& object, const char* method) {
    if (!object.workspace())
        throw kvl::LuaRuntimeError(std::string("[GUI] Object:") + method + " needs an object in a workspace");
    return *object.workspace();
}

// A function, or a value whose metatable makes it callable.
bool callable(lua_State* L, int index) {
    if (lua_isfunction(L, index))
        return true;
    if (!luaL_getmetafield(L, index, "__call"))
        return false;
    lua_pop(L, 1);
    return true;
}

template <CallbackKind Kind>
int set_callback(lua_State* L) {
    const char* method = callback_kind_names[static_cast<int>(Kind)];
    Object& object = self(L);
    if (!lua_isnoneornil(L, 2) && !callable(L, 2))
        throw kvl::LuaRuntimeError(std::string("[GUI] Object:") + method + " takes a function or nil, not a " +
                                   luaL_typename(L, 2));
    workspace_of(object, method).set_callback(Kind, &object, L, 2);
    return 0;
}

int after(lua_State* L) {
    Object& object = self(L);
    if (!callable(L, 2))
        throw kvl::LuaRuntimeError(std::string("[GUI] Object:after takes a function, not a ") + luaL_typename(L, 2));
    workspace_of(object, "after").add_after(&object, L, 2);
    return 0;
}

int animate(lua_State* L) {
    Object& object = self(L);
    workspace_of(object, "animate").start_animation(&object, L, 2, 3, lua_gettop(L));
    return 1;
}

int stop(lua_State* L) {
    Object& object = self(L);
    Workspace& workspace = workspace_of(object, "stop");
    if (lua_gettop(L) < 2)
        workspace.stop_animations(&object);
    else
        workspace.stop_animation(lua_tothread(L, 2));
    return 0;
}

template <lua_CFunction F>
constexpr lua_CFunction guarded = kvl::lua_guarded<F>;

const Entry event_entries[] = {
    {"mouse_press", guarded<set_callback<CallbackKind::MOUSE_PRESS>>, 0},
    {"mouse_release", guarded<set_callback<CallbackKind::MOUSE_RELEASE>>, 0},
    {"mouse_click", guarded<set_callback<CallbackKind::MOUSE_CLICK>>, 0},
    {"mouse_double_click", guarded<set_callback<CallbackKind::MOUSE_DOUBLE_CLICK>>, 0},
    {"mouse_move", guarded<set_callback<CallbackKind::MOUSE_MOVE>>, 0},
    {"mouse_enter", guarded<set_callback<CallbackKind::MOUSE_ENTER>>, 0},
    {"mouse_exit", guarded<set_callback<CallbackKind::MOUSE_EXIT>>, 0},
    {"key_press", guarded<set_callback<CallbackKind::KEY_PRESS>>, 0},
    {"key_release", guarded<set_callback<CallbackKind::KEY_RELEASE>>, 0},
    {"key_click", guarded<set_callback<CallbackKind::KEY_CLICK>>, 0},
    {"enter_text", guarded<set_callback<CallbackKind::ENTER_TEXT>>, 0},
    {"button_press", guarded<set_callback<CallbackKind::BUTTON_PRESS>>, 0},
    {"button_release", guarded<set_callback<CallbackKind::BUTTON_RELEASE>>, 0},
    {"button_click", guarded<set_callback<CallbackKind::BUTTON_CLICK>>, 0},
    {"axis_move", guarded<set_callback<CallbackKind::AXIS_MOVE>>, 0},
    {"after", guarded<after>, 0},
    {"animate", guarded<animate>, 0},
    {"stop", guarded<stop>, 0},
};

} // namespace object_event_stubs
} // namespace

const Entry* event_entries(size_t& count) {
    count = sizeof(object_event_stubs::event_entries) / sizeof(object_event_stubs::event_entries[0]);
    return object_event_stubs::event_entries;
}

} // namespace gui::object_methods
