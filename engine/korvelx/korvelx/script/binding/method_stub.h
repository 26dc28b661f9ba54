#pragma once
// Script methods: one small C function per (class, member) made from a
// template over the member's signature. A stub resolves argument 1 to the
// object (a handle by the dead-reference rule, a value through its reader),
// reads the other arguments by type, calls the member and pushes its result.
// A stub whose argument 1 is no live object of its class raises a script
// error naming the class and the method instead of calling on null.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/binding/var.h"

#include "lua.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kvl {
class ScriptReferenceBase;
class ScriptValueBase;
class Variant;
} // namespace kvl

namespace kvl::script {

[[noreturn]] void throw_no_object(const char* type_name, const char* method);

template <class T>
inline constexpr bool is_reference_class = std::is_base_of_v<ScriptReferenceBase, T>;
template <class T>
inline constexpr bool is_value_class = std::is_base_of_v<ScriptValueBase, T>;

// Reads one argument of type P (decayed) at index.
template <class P>
decltype(auto) read_argument(lua_State* L, int index) {
    if constexpr (std::is_same_v<P, bool>) {
        return static_cast<bool>(lua_toboolean(L, index));
    } else if constexpr (std::is_integral_v<P>) {
        return static_cast<P>(lua_tointeger(L, index));
    } else if constexpr (std::is_floating_point_v<P>) {
        return static_cast<P>(lua_tonumber(L, index));
    } else if constexpr (std::is_same_v<P, std::string>) {
        return string_argument(L, index);
    } else if constexpr (std::is_same_v<P, const char*>) {
        return string_argument(L, index).c_str();
    } else if constexpr (std::is_same_v<P, idstring>) {
        return idstring_argument(L, index);
    } else if constexpr (std::is_same_v<P, StackValue>) {
        return StackValue(L, index);
    } else if constexpr (std::is_same_v<P, Variant>) {
        return P(L, index); // P, not Variant: the type is complete only where a stub is made
    } else if constexpr (std::is_pointer_v<P> && is_reference_class<std::remove_cv_t<std::remove_pointer_t<P>>>) {
        return reference_cast<std::remove_cv_t<std::remove_pointer_t<P>>>(L, index);
    } else {
        static_assert(is_value_class<P>, "no script conversion for this argument type");
        return value_argument<P>(L, index);
    }
}

// Pushes one result onto the range.
template <class R>
void push_result(Stack& results, R&& value) {
    using V = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<V, bool>) {
        results.push_bool(value);
    } else if constexpr (std::is_same_v<V, uint16_t>) {
        results.push_uint16(value);
    } else if constexpr (std::is_integral_v<V>) {
        results.push_integer(static_cast<int32_t>(value));
    } else if constexpr (std::is_floating_point_v<V>) {
        results.push_number(static_cast<float>(value));
    } else if constexpr (std::is_same_v<V, std::string>) {
        results.push_string(value);
    } else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
        results.push_string(value);
    } else if constexpr (std::is_same_v<V, idstring>) {
        results.push_idstring(value);
    } else if constexpr (std::is_same_v<V, Variant>) {
        results.push_variant(value);
    } else if constexpr (std::is_pointer_v<V>) {
        results.push_object(value);
    } else {
        static_assert(is_value_class<V>, "no script conversion for this result type");
        results.push_object(&value);
    }
}

template <class M>
struct MemberTraits;
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...)> {
    using Result = R;
    using Arguments = std::tuple<A...>;
};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const> : MemberTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) noexcept> : MemberTraits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const noexcept> : MemberTraits<R (C::*)(A...)> {};

// The object of argument 1 for a stub of class T: a live handle of T, or a
// copy of a T value in the argument pool.
template <class T>
T* stub_object(lua_State* L, const char* method) {
    if constexpr (is_reference_class<T>) {
        if (T* object = reference_cast<T>(L, 1))
            return object;
    } else {
        if (is_value<T>(L, 1))
            return const_cast<T*>(&value_argument<T>(L, 1));
    }
    throw_no_object(T::TYPE_NAME, method);
}

template <class T, auto Member>
struct MethodStub {
    // Set when the stub is registered.
    static inline const char* name = "";

    static int call(lua_State* L) {
        T* object = stub_object<T>(L, name);
        using Traits = MemberTraits<decltype(Member)>;
        return invoke(L, object, static_cast<typename Traits::Arguments*>(nullptr),
                      std::make_index_sequence<std::tuple_size_v<typename Traits::Arguments>>());
    }

    template <class... A, size_t... I>
    static int invoke(lua_State* L, T* object, std::tuple<A...>*, std::index_sequence<I...>) {
        using R = typename MemberTraits<decltype(Member)>::Result;
        if constexpr (std::is_void_v<R>) {
            (object->*Member)(read_argument<std::remove_cvref_t<A>>(L, static_cast<int>(I) + 2)...);
            return 0;
        } else {
            decltype(auto) result =
                (object->*Member)(read_argument<std::remove_cvref_t<A>>(L, static_cast<int>(I) + 2)...);
            Stack results(L);
            push_result(results, result);
            return results.num_values();
        }
    }
};

// Adds methods to a class table that sits at a given slot while the class's
// binder runs.
template <class T>
class ClassBinding {
public:
    ClassBinding(lua_State* L, int table) : _state(L), _table(table) {}

    lua_State* state() const { return _state; }
    int table() const { return _table; }

    // A member of T or of one of its bases.
    template <auto Member>
    void method(const char* name) {
        MethodStub<T, Member>::name = name;
        function(name, lua_guarded<&MethodStub<T, Member>::call>);
    }
    // A method that reads a property: also named in "__properties".
    template <auto Member>
    void property(const char* name) {
        method<Member>(name);
        append_name("__properties", name);
    }
    // A method that writes a property: also named in "__property_writers".
    template <auto Member>
    void property_writer(const char* name) {
        method<Member>(name);
        append_name("__property_writers", name);
    }
    // A C function of its own (already guarded), set under name.
    void function(const char* name, lua_CFunction function) {
        lua_pushcfunction(_state, function);
        lua_setfield(_state, _table, name);
    }
    // A C function of its own that reads a property: also named in "__properties".
    void property_function(const char* name, lua_CFunction function) {
        this->function(name, function);
        append_name("__properties", name);
    }
    // A C function of its own that writes a property: also named in
    // "__property_writers".
    void property_writer_function(const char* name, lua_CFunction function) {
        this->function(name, function);
        append_name("__property_writers", name);
    }

private:
    void append_name(const char* list, const char* name) {
        lua_getfield(_state, _table, list);
        lua_pushstring(_state, name);
        lua_rawseti(_state, -2, static_cast<int>(lua_objlen(_state, -2)) + 1);
        lua_pop(_state, 1);
    }

    lua_State* _state;
    int _table;
};

} // namespace kvl::script
