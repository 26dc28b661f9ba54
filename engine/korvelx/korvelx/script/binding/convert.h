#pragma once
// Moving values between engine code and the Lua stack: a slot handle, a
// result range that insists on being at the top of the stack, an argument
// cursor and the text argument reader. Every script function reads its
// arguments and pushes its results through these.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/error.h"

#include "lua.h"

#include <cstdint>
#include <string>

namespace kvl {
class ScriptRef;
class Variant;
struct Vector3;
struct GQuat;
} // namespace kvl

namespace kvl::script {

// A negative index counted from the top becomes the absolute slot; positive
// and pseudo-indices stay.
inline int absolute_index(lua_State* L, int index) {
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + 1 + index;
}

class Stack;

// One stack slot.
class StackValue {
public:
    StackValue() = default;
    StackValue(lua_State* L, int index) : _state(L), _index(L ? absolute_index(L, index) : index) {}

    lua_State* state() const { return _state; }
    int index() const { return _index; }

    // The slot n positions further.
    StackValue offset(int n) const { return StackValue(_state, _index + n); }
    // Pushes nil and answers its slot.
    static StackValue push_nil(lua_State* L);

    // The state is set and the slot is not above the top.
    bool is_valid() const;
    // An index above the top is not nil.
    bool is_nil() const;
    // Strings only: numbers are not strings here.
    bool is_string() const;
    bool is_table() const;
    bool is_function() const;

    // The text of a string or number, else null.
    const char* to_text() const;
    // The text of a string or number, else the empty text.
    std::string to_string() const;
    // The text interned; the empty name when there is no text.
    idstring to_idstring() const;
    // A registry handle holding the value.
    ScriptRef to_script_ref() const;
    // The value as an engine variant.
    Variant to_variant() const;
    // Calls the function in this slot with two Vector3 values, keeping all
    // its results above the error reporter; a script error leaves as
    // LuaRuntimeError, a slot without a state as ErrorWithCStack. The
    // caller restores the stack top.
    Stack call_with_vector3s(const Vector3& a, const Vector3& b) const;

private:
    lua_State* _state = nullptr;
    int _index = 0;
};

// A range of results at the top of the stack. Pushing is refused unless the
// range is still at the top, so two writers cannot interleave their results.
class Stack {
public:
    // The range from first (made absolute) to the current top.
    Stack(lua_State* L, int first) : _state(L), _first(absolute_index(L, first)), _top(lua_gettop(L)) {}
    // An empty range at the top.
    explicit Stack(lua_State* L) : Stack(L, lua_gettop(L) + 1) {}

    lua_State* state() const { return _state; }
    int first() const { return _first; }
    int top() const { return _top; }
    bool at_top() const { return lua_gettop(_state) == _top; }

    void push_bool(bool value);
    void push_integer(int32_t value);
    void push_uint16(uint16_t value);
    void push_number(float value);
    void push_string(const char* text);
    void push_string(const char* text, size_t length);
    void push_string(const std::string& text) { push_string(text.data(), text.size()); }
    void push_idstring(idstring name);
    // A Vector3 or a Rotation value.
    void push_vector3(const Vector3& value);
    void push_rotation(const GQuat& value);
    // A script object pushes itself; null pushes nil.
    template <class Object>
    void push_object(Object* object) {
        require_top();
        if (object)
            object->push(_state);
        else
            lua_pushnil(_state);
        advance();
    }
    void push_variant(const Variant& value);
    void push_function(lua_CFunction function);
    void push_stack_slot(const StackValue& slot);
    // The handle's value; nil when the handle cannot be read in this state.
    void push_value(const ScriptRef& handle);
    // Copies of every value of the other range, in order.
    void push_range(const Stack& range);

    // The number of values in the range; a stub returns it as its result count.
    int num_values() const;

private:
    void require_top() const;
    void advance() { _top = lua_gettop(_state); }

    lua_State* _state;
    int _first;
    int _top;
};

// Walks the arguments of a call in order.
class ArgumentCursor {
public:
    ArgumentCursor(lua_State* L, int first = 1) : _state(L), _next(absolute_index(L, first)) {}
    StackValue next() { return StackValue(_state, _next++); }
    // The index of the next argument to read.
    int index() const { return _next; }
    // Steps back over the argument read last (at index), so that the next
    // read returns it again. Any other index fails "a.i == i-1" and leaves
    // the cursor as it was.
    void put_back(lua_State* L, int index);

private:
    lua_State* _state;
    int _next;
};

// The text argument at index, valid until that position is read again on the
// calling thread; the shared empty text above the top. Positions from 32 on
// fail "x<LUA_MINSTACK".
const std::string& string_argument(lua_State* L, int index);
// The text argument interned; the empty name when it is not a text.
idstring idstring_argument(lua_State* L, int index);
// The slot's text, empty when it has none.
std::string string_at(lua_State* L, int index);
// Push a text (a std::string whole, zero bytes included), a number or a
// boolean as the one result of a C function.
int push_text(lua_State* L, const char* text);
int push_text(lua_State* L, const std::string& text);
int push_number(lua_State* L, float value);
int push_bool(lua_State* L, bool value);
// Push a Vector3 or a Rotation value as the one result of a C function.
int push_vector3(lua_State* L, const Vector3& value);
int push_rotation(lua_State* L, const GQuat& value);
// Pushes a Vector3 value and answers its slot.
StackValue push_vector3_value(lua_State* L, const Vector3& value);

} // namespace kvl::script
