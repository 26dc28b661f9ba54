#include "korvelx/script/binding/script_reference.h"

#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/stack_guard.h"

namespace kvl {

namespace {
// Keys are handed out under the weak-pointer lock.
uint32_t g_key_counter = 1;
} // namespace

ScriptReferenceBase::~ScriptReferenceBase() {
    _cached_userdata.release();
    _extension.release();
}

void ScriptReferenceBase::push_weak_userdata(lua_State* L, int32_t class_index) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::IS_MAIN_REFERENCE);
    const bool main_interpreter = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (main_interpreter && _cached_userdata.can_deref(L)) {
        _cached_userdata.deref(L);
        return;
    }
    push_plain_userdata(L, class_index);
    if (main_interpreter)
        _cached_userdata.set(L, -1);
}

void ScriptReferenceBase::push_plain_userdata(lua_State* L, int32_t class_index) {
    script::push_reference_userdata(L, acquire_proxy(), class_index);
}

uint32_t ScriptReferenceBase::key() {
    WeakPointerLock hold;
    if (_key == 0)
        _key = g_key_counter++;
    return _key;
}

} // namespace kvl
