#pragma once
// Names a C function of a class table, bound through ClassBinding::function, in
// the table's "__properties" or "__property_writers" list.
#include "korvelx/script/binding/method_stub.h"

namespace kvl::script {

template <class T>
void list_class_entry(ClassBinding<T>& binding, const char* list, const char* name) {
    lua_State* L = binding.state();
    lua_getfield(L, binding.table(), list);
    lua_pushstring(L, name);
    lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    lua_pop(L, 1);
}

// A C function that reads a property.
template <class T>
void property_function(ClassBinding<T>& binding, const char* name, lua_CFunction function) {
    binding.function(name, function);
    list_class_entry(binding, "__properties", name);
}

} // namespace kvl::script
