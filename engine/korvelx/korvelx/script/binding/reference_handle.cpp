#include "korvelx/script/binding/reference_handle.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstring>

namespace kvl::script {

namespace {

uint32_t* handle_slot(lua_State* L, int index) {
    if (!is_reference_userdata(L, index))
        return nullptr;
    return static_cast<uint32_t*>(lua_touserdata(L, index));
}

// The object of a handle, read under the weak-pointer lock because objects die
// on other threads and "__gc" runs on the collector's thread.
ScriptReferenceBase* object_of(lua_State* L, int index, bool alive_only) {
    const uint32_t* slot = handle_slot(L, index);
    if (!slot || *slot == NO_PROXY)
        return nullptr;
    WeakPointerLock hold;
    const WeakPointerProxy* proxy = WeakPointerProxy::at(*slot);
    if (!proxy || !proxy->object)
        return nullptr;
    if (alive_only && proxy->object->garbage())
        return nullptr;
    // Reference userdata are made only by ScriptReferenceBase::push.
    return static_cast<ScriptReferenceBase*>(proxy->object);
}

} // namespace

bool is_reference_userdata(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) == REFERENCE_USERDATA_SIZE;
}

bool is_value_userdata(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) > REFERENCE_USERDATA_SIZE;
}

uint32_t handle_index(lua_State* L, int index) {
    const uint32_t* slot = handle_slot(L, index);
    return slot ? *slot : NO_PROXY;
}

ScriptReferenceBase* handle_object(lua_State* L, int index) { return object_of(L, index, false); }

ScriptReferenceBase* resolve_handle(lua_State* L, int index) { return object_of(L, index, true); }

bool refers_to_dead_object(lua_State* L, int index) {
    return is_reference_userdata(L, index) && resolve_handle(L, index) == nullptr;
}

void push_class_table(lua_State* L, int32_t class_index) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LuaInterpreter::CLASS_TABLE_REFERENCE);
    lua_rawgeti(L, -1, class_index);
    lua_remove(L, -2);
}

void push_reference_userdata(lua_State* L, WeakPointerProxy* proxy, int32_t class_index) {
    // The holder is released by "__gc"; should the allocation fail, it is
    // released here instead.
    void* memory = nullptr;
    try {
        // The userdata, the registry class table and the class table.
        lua_checkstack(L, 3);
        memory = lua_newuserdata(L, REFERENCE_USERDATA_SIZE);
    } catch (...) {
        CanHaveWeakPointer::release_proxy(proxy);
        throw;
    }
    const uint32_t stored = proxy ? proxy->index : NO_PROXY;
    std::memcpy(memory, &stored, sizeof stored);
    push_class_table(L, class_index);
    lua_setmetatable(L, -2);
}

int reference_userdata_gc(lua_State* L) {
    uint32_t* slot = handle_slot(L, 1);
    if (!slot || *slot == NO_PROXY)
        return 0;
    WeakPointerProxy* proxy = WeakPointerProxy::at(*slot);
    *slot = NO_PROXY;
    CanHaveWeakPointer::release_proxy(proxy);
    return 0;
}

} // namespace kvl::script
