#pragma once
// The userdata of a script reference: 4 bytes holding the 32-bit index of the
// object's weak-pointer proxy (NO_PROXY once released). Each such userdata
// holds one holder count of its proxy, so the record stays while scripts can
// reach it even after the object is gone. A value userdata is always larger
// than 4 bytes, which is how the two kinds are told apart.
#include "korvelx/utility/threads/weak_pointer.h"

#include "lua.h"

#include <cstdint>

namespace kvl {
class ScriptReferenceBase;
}

namespace kvl::script {

inline constexpr uint32_t NO_PROXY = 0xFFFFFFFFu;
inline constexpr size_t REFERENCE_USERDATA_SIZE = sizeof(uint32_t);

// A full userdata of exactly 4 bytes.
bool is_reference_userdata(lua_State* L, int index);
// A full userdata of more than 4 bytes.
bool is_value_userdata(lua_State* L, int index);

// The proxy index stored in a reference userdata, or NO_PROXY for anything else.
uint32_t handle_index(lua_State* L, int index);
// The object behind a reference userdata, garbage or not; null for anything
// else, for NO_PROXY and for a destroyed object.
ScriptReferenceBase* handle_object(lua_State* L, int index);
// The dead-reference rule: null for NO_PROXY, a destroyed object or an object
// marked as garbage, else the object.
ScriptReferenceBase* resolve_handle(lua_State* L, int index);
// True for a reference userdata whose object is gone or marked as garbage;
// false for anything else, values included.
bool refers_to_dead_object(lua_State* L, int index);

// Pushes a new reference userdata that takes over one holder of proxy, with
// the class table of class_index as its metatable.
void push_reference_userdata(lua_State* L, WeakPointerProxy* proxy, int32_t class_index);
// Pushes the class table of class_index from the registry class table (nil
// when the class is not bound in L).
void push_class_table(lua_State* L, int32_t class_index);

// "__gc" of every reference userdata: releases the holder it keeps.
int reference_userdata_gc(lua_State* L);

} // namespace kvl::script
