#pragma once
// The methods of the script class "Object", which every gui kind's class
// table receives first, before its own.
#include "gui/gui_object.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

namespace gui::object_methods {

// One entry: a script name, its C function and whether the name is listed
// as a property (1) or a property writer (2).
struct Entry {
    const char* name;
    lua_CFunction function;
    int list;
};

// Every entry, property getters and writers in their listed order.
const Entry* entries(size_t& count);
// The callback, after and animation methods (plain methods).
const Entry* event_entries(size_t& count);

template <class T>
void bind(kvl::script::ClassBinding<T>& binding) {
    size_t count = 0;
    const Entry* all = entries(count);
    lua_State* L = binding.state();
    for (size_t i = 0; i < count; ++i) {
        binding.function(all[i].name, all[i].function);
        if (all[i].list == 0)
            continue;
        lua_getfield(L, binding.table(), all[i].list == 1 ? "__properties" : "__property_writers");
        lua_pushstring(L, all[i].name);
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
        lua_pop(L, 1);
    }
    const Entry* events = event_entries(count);
    for (size_t i = 0; i < count; ++i)
        binding.function(events[i].name, events[i].function);
}

} // namespace gui::object_methods
