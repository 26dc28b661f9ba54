#pragma once
// The class table of a script-reference class and its standard functions
// ("alive", "key", "__eq", "tostring", "extension", "set_extension", "__gc").
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/stack_guard.h"

#include "lua.h"

#include <cstdint>

namespace kvl {
class ScriptReferenceBase;
}

namespace kvl::script {

// The standard functions, on argument 1 as the handle.
int reference_alive(lua_State* L, uint32_t type_id);
int reference_key(lua_State* L, uint32_t type_id);
int reference_eq(lua_State* L, uint32_t type_id);
int reference_tostring(lua_State* L, uint32_t type_id, const char* type_name, int32_t class_index);
int reference_extension(lua_State* L, uint32_t type_id);
int reference_set_extension(lua_State* L, uint32_t type_id);

template <class T>
struct ReferenceFunctions {
    static int alive(lua_State* L) { return reference_alive(L, T::TYPE_ID); }
    static int key(lua_State* L) { return reference_key(L, T::TYPE_ID); }
    static int eq(lua_State* L) { return reference_eq(L, T::TYPE_ID); }
    static int tostring(lua_State* L) { return reference_tostring(L, T::TYPE_ID, T::TYPE_NAME, T::class_index()); }
    static int extension(lua_State* L) { return reference_extension(L, T::TYPE_ID); }
    static int set_extension(lua_State* L) { return reference_set_extension(L, T::TYPE_ID); }
};

struct ReferenceClassFunctions {
    lua_CFunction eq, alive, key, tostring, extension, set_extension;
};

// Steps shared by every reference class: takes the class index when it has
// none, makes the class table, files it in the registry class table, as the
// global of the name and in "__classes", and sets the standard keys. Leaves
// the class table on top.
void build_reference_class_table(lua_State* L, const char* name, uint32_t type_id, int32_t& class_index,
                                 const ReferenceClassFunctions& functions);

template <class T>
void bind_reference_class(lua_State* L) {
    using F = ReferenceFunctions<T>;
    const StackGuard guard(L);
    const ReferenceClassFunctions functions{
        lua_guarded<&F::eq>,        lua_guarded<&F::alive>,     lua_guarded<&F::key>,
        lua_guarded<&F::tostring>, lua_guarded<&F::extension>, lua_guarded<&F::set_extension>};
    build_reference_class_table(L, T::TYPE_NAME, T::TYPE_ID, T::class_index_slot(), functions);
    if constexpr (requires(ClassBinding<T>& binding) { T::register_script_methods(binding); }) {
        ClassBinding<T> binding(L, lua_gettop(L));
        T::register_script_methods(binding);
    }
}

} // namespace kvl::script
