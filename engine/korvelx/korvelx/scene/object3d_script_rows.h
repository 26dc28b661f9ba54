#pragma once
// The rows of the scene classes' script tables: each script name is served
// by one stub that takes the object of class T from argument 1 (a dead or
// foreign object raises a script error naming the class and the method) and
// hands it to a row function, which reads the other arguments and pushes its
// results. Readers are also named in "__properties", writers in
// "__property_writers".
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/rotation_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lua.h"

namespace kvl::scene_script {

enum RowKind { METHOD, READER, WRITER };

// Appends name to the list table under list of the class table.
void append_row_name(lua_State* L, int table, const char* list, const char* name);

template <class T, int (*F)(lua_State*, T&)>
struct RowStub {
    static inline const char* name = "";
    static int call(lua_State* L) { return F(L, *script::stub_object<T>(L, name)); }
};

template <class T, int (*F)(lua_State*, T&)>
void add_row(script::ClassBinding<T>& binding, const char* name, RowKind kind = METHOD) {
    RowStub<T, F>::name = name;
    binding.function(name, lua_guarded<&RowStub<T, F>::call>);
    if (kind == READER)
        append_row_name(binding.state(), binding.table(), "__properties", name);
    else if (kind == WRITER)
        append_row_name(binding.state(), binding.table(), "__property_writers", name);
}

inline Vector3 vector_at(lua_State* L, int index) { return script::values::value_copy_of<ScriptVector3>(L, index); }
inline GQuat rotation_at(lua_State* L, int index) { return script::values::value_copy_of<ScriptGQuat>(L, index); }

// A node pushes itself, null pushes nil.
template <class Node>
int push_node(lua_State* L, Node* node) {
    if (node)
        node->push(L);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace kvl::scene_script
