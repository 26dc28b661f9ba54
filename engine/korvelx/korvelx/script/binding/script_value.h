#pragma once
// Small value types that scripts copy (vectors, rotations, colours, slot
// masks). A pushed value is a userdata holding a copy of the value's bytes
// (always more than 4 bytes, which tells it from a reference), with the
// class table as metatable.
//
// A value class T derives from ScriptValue<T, Data>, where Data is the
// trivially copyable value part, and declares
//     static constexpr uint32_t TYPE_ID = ...;
//     static constexpr const char* TYPE_NAME = "...";
// and optionally
//     static constexpr bool NO_FACTORY_OBJECT = true;         // factory makes none
//     std::string script_text() const;                        // "tostring"
//     static void register_script_methods(script::ClassBinding<T>& binding);
// Value classes are not recorded as binders: whoever sets up a state's
// globals calls T::bind(L) on it.
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/stack_guard.h"

#include "lua.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace kvl {

class Archive;

class ScriptValueBase {
public:
    virtual uint32_t type_id() const = 0;
    virtual bool is_type(uint32_t id) const { return id == type_id(); }
    virtual bool is_a(uint32_t id) const = 0;
    // Pushes a new userdata holding a copy of the value.
    virtual void push(lua_State* L) const = 0;
    virtual ScriptValueBase* clone() const = 0;
    // The value's bytes from, and to, an archive. Only for a payload of
    // little-endian fields without padding or pointers; every other class
    // gives its own forms.
    virtual void load(Archive& archive);
    virtual void save(Archive& archive) const;
    virtual void* data() = 0;
    const void* data() const { return const_cast<ScriptValueBase*>(this)->data(); }
    virtual uint32_t data_size() const = 0;
    virtual ~ScriptValueBase() = default;

protected:
    ScriptValueBase() = default;
    ScriptValueBase(const ScriptValueBase&) = default;
    ScriptValueBase& operator=(const ScriptValueBase&) = default;
};

namespace script {

using ValueFactory = ScriptValueBase* (*)();

// The factory of a value class, by type id; null when none is registered.
void register_value_factory(uint32_t type_id, ValueFactory factory);
ValueFactory value_factory(uint32_t type_id);

// A value userdata holds the value's bytes and then its class's type id,
// which no script can change: the userdata's own type, whatever metatable a
// script gives it.
inline constexpr size_t VALUE_TYPE_TAG_SIZE = sizeof(uint32_t);

// The value held by a script-value userdata as a new object the caller owns;
// null unless the slot is a value userdata whose own type id has a factory.
// A userdata of another size fails "len == o->data_size()".
ScriptValueBase* value_from_userdata(lua_State* L, int index);

// Pushes a new userdata of the size bytes copied from data and the type id,
// with the class table of class_index as metatable.
void push_value_userdata(lua_State* L, const void* data, uint32_t size, int32_t class_index, uint32_t type_id);

// Steps shared by every value class: takes the class index when it has none,
// files the class table in the registry class table, as the global of the name
// and in "__classes", and sets the standard value keys with the given text
// form. Leaves the class table on top.
void build_value_class_table(lua_State* L, const char* name, uint32_t type_id, int32_t& class_index,
                             lua_CFunction tostring);

} // namespace script

template <class T, class Data>
class ScriptValue : public ScriptValueBase, public Data {
public:
    static_assert(std::is_trivially_copyable_v<Data>, "a script value's bytes are copied");
    static_assert(sizeof(Data) > 4, "a script value is larger than a reference handle");

    // The payload size of every userdata of this class.
    static constexpr uint32_t VALUE_SIZE = sizeof(Data);

    ScriptValue() = default;
    ScriptValue(const Data& value) : Data(value) {}

    uint32_t type_id() const override { return T::TYPE_ID; }
    bool is_a(uint32_t id) const override { return is_type(id); }
    void push(lua_State* L) const override {
        script::push_value_userdata(L, static_cast<const Data*>(this), sizeof(Data), s_class_index, T::TYPE_ID);
    }
    ScriptValueBase* clone() const override { return new T(static_cast<const T&>(*this)); }
    void* data() override { return static_cast<Data*>(this); }
    using ScriptValueBase::data;
    uint32_t data_size() const override { return sizeof(Data); }

    // The value as its class.
    T& value() { return static_cast<T&>(*this); }
    const T& value() const { return static_cast<const T&>(*this); }

    static int32_t class_index() { return s_class_index; }

    // Binds the class into L.
    static void bind(lua_State* L) {
        const script::StackGuard guard(L);
        script::register_value_factory(T::TYPE_ID, &make_default);
        script::build_value_class_table(L, T::TYPE_NAME, T::TYPE_ID, s_class_index, lua_guarded<&tostring>);
        if constexpr (requires(script::ClassBinding<T>& binding) { T::register_script_methods(binding); }) {
            script::ClassBinding<T> binding(L, lua_gettop(L));
            T::register_script_methods(binding);
        }
    }

private:
    // A class declaring NO_FACTORY_OBJECT (a loop state, say) cannot be
    // rebuilt from bytes alone: its factory entry makes nothing.
    static ScriptValueBase* make_default() {
        if constexpr (requires { T::NO_FACTORY_OBJECT; })
            return nullptr;
        else
            return new T();
    }
    static int tostring(lua_State* L) {
        const T& self = script::value_argument<T>(L, 1);
        std::string text;
        if constexpr (requires(const T& v) { v.script_text(); })
            text = self.script_text();
        else
            text.append("[").append(T::TYPE_NAME).append("]");
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }

    static inline int32_t s_class_index = 0;
};

} // namespace kvl
