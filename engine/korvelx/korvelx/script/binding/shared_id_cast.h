#pragma once
// Script classes that share one class id: the id alone cannot tell their
// handles apart, so their casts test the C++ class after the id. A class
// declares its cast with KVL_SHARED_TYPE_ID_CAST right after its definition,
// before any binding of it is made.
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/binding/script_reference.h"

namespace kvl::script {

// The handle at index as T: alive, of T's id and of T's C++ class; else null.
template <class T>
T* checked_reference_cast(lua_State* L, int index) {
    return dynamic_cast<T*>(resolve_reference(L, index, T::TYPE_ID));
}

} // namespace kvl::script

// Makes every cast to T, the method stubs' included, the checked one.
#define KVL_SHARED_TYPE_ID_CAST(T)                                                                     \
    template <>                                                                                        \
    inline T* kvl::script::reference_cast<T>(lua_State * L, int index) {                               \
        return kvl::script::checked_reference_cast<T>(L, index);                                       \
    }
