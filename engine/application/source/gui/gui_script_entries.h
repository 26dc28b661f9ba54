#pragma once
// The gui classes bind their script methods from one table each; an entry
// marked as a property is also listed in the class's "__properties".
#include "korvelx/script/binding/method_stub.h"

#include <cstddef>

namespace gui {

struct ScriptEntry {
    const char* name;
    lua_CFunction function;
    bool property;
};

template <class T, std::size_t N>
void bind_script_entries(kvl::script::ClassBinding<T>& binding, const ScriptEntry (&entries)[N]) {
    lua_State* L = binding.state();
    for (const ScriptEntry& entry : entries) {
        binding.function(entry.name, entry.function);
        if (!entry.property)
            continue;
        lua_getfield(L, binding.table(), "__properties");
        lua_pushstring(L, entry.name);
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        lua_pop(L, 1);
    }
}

} // namespace gui
