#pragma once
// Typed tests and readers of script-value slots. A value reader copies the
// userdata's bytes into an entry of the calling thread's pool for its type
// and stack position, so the reference stays valid for the rest of the call.
#include "korvelx/script/binding/argument_pool.h"

#include "lua.h"

#include <cstdint>
#include <cstring>

namespace kvl::script {

// The slot holds a value userdata of exactly size bytes whose own type is
// type_id and whose metatable is the class table of class_index. The metatable
// alone says nothing: a script can give any userdata a value class's
// metatable (newproxy, debug.setmetatable).
bool is_value_of(lua_State* L, int index, int32_t class_index, size_t size, uint32_t type_id);

// Raises the script error of a value argument of the wrong kind.
[[noreturn]] void throw_wrong_value_argument(lua_State* L, int index, const char* type_name);

template <class T>
bool is_value(lua_State* L, int index) {
    return T::class_index() != 0 && is_value_of(L, index, T::class_index(), T::VALUE_SIZE, T::TYPE_ID);
}

// The value at index; anything but a value of T is a script error.
template <class T>
const T& value_argument(lua_State* L, int index) {
    const int x = pool_position(L, index);
    if (!is_value<T>(L, x))
        throw_wrong_value_argument(L, x, T::TYPE_NAME);
    T& entry = ArgumentPool<T>::entry(x);
    std::memcpy(entry.data(), lua_touserdata(L, x), entry.data_size());
    return entry;
}

// Copies the value at index into out; false (out unchanged) for anything but
// a value of T.
template <class T>
bool value_copy(lua_State* L, int index, T& out) {
    if (!is_value<T>(L, index))
        return false;
    std::memcpy(out.data(), lua_touserdata(L, index), out.data_size());
    return true;
}

} // namespace kvl::script
