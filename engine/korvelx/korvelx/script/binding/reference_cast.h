#pragma once
// Typed tests and casts of script-reference slots.
#include "lua.h"

#include <cstdint>

namespace kvl {
class ScriptReferenceBase;
}

namespace kvl::script {

// The object of the handle at index when it lives and is of the class id
// (dead-reference rule), else null.
ScriptReferenceBase* resolve_reference(lua_State* L, int index, uint32_t type_id);

// A reference userdata whose object exists (garbage or not) and is of the class.
bool is_reference_of(lua_State* L, int index, uint32_t type_id);

// The handle at index cast to T by the dead-reference rule; null for a dead
// handle, a handle of another class or anything that is not a handle.
template <class T>
T* reference_cast(lua_State* L, int index) {
    return static_cast<T*>(resolve_reference(L, index, T::TYPE_ID));
}

template <class T>
bool is_reference(lua_State* L, int index) {
    return is_reference_of(L, index, T::TYPE_ID);
}

} // namespace kvl::script
