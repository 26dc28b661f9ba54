#pragma once
// A handle on a Lua value kept in the registry of its interpreter, together
// with that interpreter's identity (main thread and version). Before every use
// the handle asks the live-interpreter table whether its interpreter still
// exists, so a handle that outlives its interpreter behaves as empty. Release
// is safe on any thread: the interpreter queues it when needed.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/stack_guard.h"

#include "lua.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvl {

class Variant;
class LuaInterpreter;
struct Vector3;

namespace script {
class StackValue;
}

class ScriptRef {
public:
    static constexpr int32_t NO_REFERENCE = -2;

    ScriptRef() = default;
    // Holds the value at index; the stack is left as it was.
    ScriptRef(lua_State* L, int index);
    explicit ScriptRef(const script::StackValue& slot);
    // Holds a new empty table.
    explicit ScriptRef(lua_State* L);
    // New tables filled in container order at keys 1, 2, ...
    ScriptRef(lua_State* L, const std::vector<idstring>& names);
    ScriptRef(lua_State* L, const std::vector<std::string>& texts);
    // Each vector as a Vector3 value.
    ScriptRef(lua_State* L, const std::vector<Vector3>& vectors);
    // Objects that push as nil (null pointers, variants of gone objects)
    // leave no hole: later elements take the next keys.
    template <class Object>
    ScriptRef(lua_State* L, const std::vector<Object*>& objects);
    ScriptRef(lua_State* L, const std::vector<Variant>& values);
    // Each pair stored by table assignment, in map order.
    ScriptRef(lua_State* L, const std::map<Variant, Variant>& pairs);

    ScriptRef(const ScriptRef& other);
    ScriptRef& operator=(const ScriptRef& other);
    ScriptRef(ScriptRef&& other) noexcept;
    ScriptRef& operator=(ScriptRef&& other) noexcept;
    ~ScriptRef() { release(); }

    // Holds the value at index instead of the current one.
    void set(lua_State* L, int index);
    // Drops the reference through its interpreter when that still exists;
    // nothing at all while the interpreters shut down.
    void release();

    int32_t reference() const { return _reference; }
    lua_State* main_thread() const { return _main_thread; }
    int32_t version() const { return _version; }
    bool empty() const { return _reference == NO_REFERENCE; }

    // Not empty and the interpreter is live.
    bool can_deref() const;
    // The same, and L belongs to that interpreter.
    bool can_deref(lua_State* L) const;
    // Pushes the value on L and answers its slot; fails "can_deref(L)".
    int deref(lua_State* L) const;
    // The interpreter's main-thread state, on which the table helpers work.
    lua_State* state() const { return _main_thread; }

    // Table helpers on the held table; each leaves the stack as it found it
    // unless it answers a slot.
    int length() const;
    // Pushes the table and element i + 1; answers the element's slot.
    int get_index(int i) const;
    // Pushes the table and the field; answers the field's slot.
    int get_field(const char* name) const;
    bool has_field(const char* name) const;

    // Appends at the length + 1 with a raw set; a value pushing as nil makes no entry.
    void append_idstring(idstring name);
    void append_idstrings(const std::vector<idstring>& names);
    void append_string(const std::string& text);
    void append_number(float number);
    void append_vector3(const Vector3& value);
    template <class Object>
    void append_object(Object* object);
    template <class Object>
    void append_reference(Object* object) { append_object(object); }
    void append_table(const ScriptRef& table);
    void append_variant(const Variant& value);
    void append_stack_slot(lua_State* L, int index);

    // Named stores by table assignment ("__newindex" applies).
    template <class Object>
    void set_object(const char* name, Object* object);
    void set_table(const char* name, const ScriptRef& table);
    void set_vector3(const char* name, const Vector3& value);
    void set_integer(const char* name, int32_t value);
    void set_number(const char* name, float value);
    void set_bool(const char* name, bool value);
    void set_string(const char* name, const std::string& text);
    void set_string_field(const char* name, const std::string& text) { set_string(name, text); }
    void set_string_field(idstring name, const std::string& text) { set_string(name.c_str(), text); }
    void set_variant(const Variant& key, const Variant& value);

    // Every pair of the table as texts (a number keeps its Lua text; anything
    // else becomes the empty text); a later pair with the same key text wins.
    std::map<std::string, std::string> to_string_map() const;

private:
    // The handle's main-thread state, after the check "can_deref(L)".
    lua_State* table_state() const;
    // Pushes the held value (the handle is known to be readable in L).
    void push_held(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, _reference); }
    // Stores the top value at the table's length + 1 with a raw set, unless
    // it is nil; pops it.
    void append_top(lua_State* L, int table) const;
    // Appends what push(L) pushes to the held table.
    template <class Push>
    void append_with(Push push) const;
    // t[name] = what push(L) pushes, by table assignment.
    template <class Push>
    void store_field(const char* name, Push push) const;
    void take_reference(lua_State* L, int index);
    void clear() {
        _reference = NO_REFERENCE;
        _main_thread = nullptr;
        _version = -1;
    }
    // Releases through the live interpreter, then forgets the reference.
    void drop();
    // Builds a table in L, fills it and holds it; on an error the handle is
    // released and the stack restored before the error passes on.
    template <class Fill>
    void build_table(lua_State* L, Fill fill);

    int32_t _reference = NO_REFERENCE;
    lua_State* _main_thread = nullptr;
    int32_t _version = -1;
};

namespace script {
// Pushes the held value as the one result of a C function (nil when it
// cannot be read in L).
int push_ref(lua_State* L, const ScriptRef& handle);
} // namespace script

template <class Fill>
void ScriptRef::build_table(lua_State* L, Fill fill) {
    const int top = lua_gettop(L);
    try {
        lua_newtable(L);
        set(L, -1);
        lua_settop(L, top);
        fill();
    } catch (...) {
        lua_settop(L, top);
        release();
        throw;
    }
    lua_settop(L, top);
}

template <class Object>
ScriptRef::ScriptRef(lua_State* L, const std::vector<Object*>& objects) {
    build_table(L, [&] {
        for (Object* object : objects)
            append_object(object);
    });
}

template <class Push>
void ScriptRef::append_with(Push push) const {
    lua_State* L = table_state();
    script::StackGuard guard(L);
    push_held(L);
    const int table = lua_gettop(L);
    push(L);
    append_top(L, table);
}

template <class Push>
void ScriptRef::store_field(const char* name, Push push) const {
    lua_State* L = table_state();
    // "__newindex" may run script code: its errors keep their message.
    script::with_stack_restored(L, [&] {
        push_held(L);
        push(L);
        lua_setfield(L, -2, name);
    });
}

template <class Object>
void ScriptRef::append_object(Object* object) {
    append_with([object](lua_State* L) {
        if (object)
            object->push(L);
        else
            lua_pushnil(L);
    });
}

template <class Object>
void ScriptRef::set_object(const char* name, Object* object) {
    store_field(name, [object](lua_State* L) {
        if (object)
            object->push(L);
        else
            lua_pushnil(L);
    });
}

} // namespace kvl
