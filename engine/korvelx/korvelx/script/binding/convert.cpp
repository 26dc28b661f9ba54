#include "korvelx/script/binding/convert.h"

#include "korvelx/collections/symboltable.h"
#include "korvelx/script/binding/argument_pool.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/variant.h"
#include "korvelx/utility/error.h"

namespace kvl::script {

namespace {

const std::string& shared_empty_text() {
    static const std::string* empty = new std::string();
    return *empty;
}

} // namespace

StackValue StackValue::push_nil(lua_State* L) {
    lua_pushnil(L);
    return StackValue(L, lua_gettop(L));
}

bool StackValue::is_valid() const { return _state && _index <= lua_gettop(_state); }

bool StackValue::is_nil() const { return is_valid() && lua_isnil(_state, _index); }

bool StackValue::is_string() const { return is_valid() && lua_type(_state, _index) == LUA_TSTRING; }

bool StackValue::is_table() const { return is_valid() && lua_istable(_state, _index); }

bool StackValue::is_function() const { return is_valid() && lua_isfunction(_state, _index); }

const char* StackValue::to_text() const {
    if (!is_valid())
        return nullptr;
    return lua_tostring(_state, _index);
}

std::string StackValue::to_string() const {
    if (!is_valid())
        return std::string();
    size_t length = 0;
    const char* text = lua_tolstring(_state, _index, &length);
    return text ? std::string(text, length) : std::string();
}

idstring StackValue::to_idstring() const {
    // Names are interned for good, each within one page of the symbol table:
    // a longer text is the script's mistake. An exception rather than a Lua
    // error, as engine code also reads script values outside any script call.
    size_t length = 0;
    if (is_valid() && lua_type(_state, _index) == LUA_TSTRING)
        lua_tolstring(_state, _index, &length);
    if (length >= static_cast<size_t>(SymbolTable::BUFFER_SIZE))
        throw LuaRuntimeError("[Lua] A name needs fewer than " + std::to_string(SymbolTable::BUFFER_SIZE) +
                              " bytes, got " + std::to_string(length) + " bytes");
    const char* text = to_text();
    return text ? idstring(text) : idstring();
}

ScriptRef StackValue::to_script_ref() const { return ScriptRef(*this); }

Variant StackValue::to_variant() const { return Variant(_state, _index); }

void Stack::require_top() const { KVL_CHECK(at_top()); }

void Stack::push_bool(bool value) {
    require_top();
    lua_pushboolean(_state, value);
    advance();
}

void Stack::push_integer(int32_t value) {
    require_top();
    lua_pushinteger(_state, value);
    advance();
}

void Stack::push_uint16(uint16_t value) {
    require_top();
    lua_pushinteger(_state, value);
    advance();
}

void Stack::push_number(float value) {
    require_top();
    lua_pushnumber(_state, value);
    advance();
}

void Stack::push_string(const char* text) {
    require_top();
    lua_pushstring(_state, text);
    advance();
}

void Stack::push_string(const char* text, size_t length) {
    require_top();
    lua_pushlstring(_state, text, length);
    advance();
}

void Stack::push_idstring(idstring name) {
    require_top();
    lua_pushstring(_state, name.c_str());
    advance();
}

void Stack::push_variant(const Variant& value) {
    require_top();
    value.push(_state);
    advance();
}

void Stack::push_function(lua_CFunction function) {
    require_top();
    lua_pushcfunction(_state, function);
    advance();
}

void Stack::push_stack_slot(const StackValue& slot) {
    require_top();
    lua_pushvalue(_state, slot.index());
    advance();
}

void Stack::push_value(const ScriptRef& handle) {
    require_top();
    if (handle.can_deref(_state))
        handle.deref(_state);
    else
        lua_pushnil(_state);
    advance();
}

void Stack::push_range(const Stack& range) {
    require_top();
    lua_checkstack(_state, range._top - range._first + 1);
    for (int i = range._first; i <= range._top; ++i)
        lua_pushvalue(_state, i);
    advance();
}

int Stack::num_values() const {
    const Stack& s = *this;
    KVL_CHECK(s.at_top());
    return _top - _first + 1;
}

void ArgumentCursor::put_back(lua_State* L, int index) {
    // Named as the argument code that owns the cursor names its check.
    if (_next != absolute_index(L, index) + 1)
        throw_check_failure("engine/korvelx/korvelx/script/var", __LINE__, "a.i == i-1", std::string());
    _next = absolute_index(L, index);
}

const std::string& string_argument(lua_State* L, int index) {
    if (index > lua_gettop(L))
        return shared_empty_text();
    const int x = pool_position(L, index);
    std::string& entry = ArgumentPool<std::string>::entry(x);
    size_t length = 0;
    const char* text = lua_tolstring(L, x, &length);
    if (text)
        entry.assign(text, length);
    else
        entry.clear();
    return entry;
}

idstring idstring_argument(lua_State* L, int index) {
    // Names are interned for good, each within one page of the symbol table:
    // a longer text is the script's mistake.
    size_t length = 0;
    if (lua_type(L, index) == LUA_TSTRING)
        lua_tolstring(L, index, &length);
    if (length >= static_cast<size_t>(SymbolTable::BUFFER_SIZE))
        refuse_argument(L, "A name", index, nullptr, "fewer than 65536 bytes", std::to_string(length) + " bytes");
    return StackValue(L, index).to_idstring();
}

std::string string_at(lua_State* L, int index) { return StackValue(L, index).to_string(); }

int push_text(lua_State* L, const char* text) {
    lua_pushstring(L, text);
    return 1;
}

int push_text(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int push_number(lua_State* L, float value) {
    lua_pushnumber(L, value);
    return 1;
}

int push_bool(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

} // namespace kvl::script
