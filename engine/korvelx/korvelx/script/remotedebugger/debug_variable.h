#pragma once
// One variable of a suspended script as the debugger program sees it: a
// local, an upvalue, a table entry, a property of an engine object or the
// global table. Its texts are fixed when it is made; its children are read
// when first asked for. Lives on the debugged thread inside a stop.
#include "korvelx/script/remotedebugger/lua_debug_streamable.h"

#include "lua.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

class DebugVariableRegistry;

enum DebugVariableKind : int32_t {
    DEBUG_VARIABLE_LOCAL = 0,
    DEBUG_VARIABLE_UPVALUE = 1,
    DEBUG_VARIABLE_TABLE_ENTRY = 2,
    DEBUG_VARIABLE_PROPERTY = 3,
    DEBUG_VARIABLE_GLOBALS = 4,
};

enum DebugVariableKeyKind : int32_t {
    DEBUG_KEY_TEXT = 0,
    DEBUG_KEY_NUMBER = 1,
    DEBUG_KEY_OTHER = 2,
};

class DebugVariable : public LuaDebugStreamable {
public:
    // Describes the value on top of L's stack, registers itself and pops the
    // value. frame is the record of the variable's stack level (locals and
    // upvalues); it must outlive the variable.
    DebugVariable(lua_State* L, DebugVariableRegistry& registry, std::string name, DebugVariable* parent,
                  int32_t kind, int32_t index, const lua_Debug* frame, int32_t key_kind, bool read_only);

    // name "|" Lua type "|" id "|" read-only, then children "|" value "|" type.
    void write(DebuggerChannel& channel) override;

    // "[L] name" for a local root, "[U] name" for other roots, then each
    // child's name (in brackets unless it begins with one).
    std::string path() const;
    // Pushes the variable's current value (one value).
    void push_value() const;
    // Assigns the value on top of the stack (left there). A read-only
    // variable throws "Cannot set a query value!"; upvalues and the global
    // table are not assigned.
    void set_value();
    // Writes every child, reading them first when not read yet; throws
    // without_children_text for a variable without children.
    void send_children(DebuggerChannel& channel, DebugVariableRegistry& registry);
    static constexpr const char* without_children_text =
        "Cannot send children for someone that does not have children!";

    const std::string& name() const { return _name; }
    int32_t lua_type_id() const { return _lua_type; }
    int32_t id() const { return _id; }
    int32_t children_count() const { return _children_count; }
    const std::string& value_text() const { return _value_text; }
    const std::string& type_text() const { return _type_text; }
    bool read_only() const { return _query_value; }
    const std::vector<std::unique_ptr<DebugVariable>>& children() const { return _children; }

private:
    void describe();
    void describe_function();
    void describe_engine_userdata(bool reference);
    void fill_children(DebugVariableRegistry& registry);

    lua_State* _state;
    std::string _name;
    int32_t _lua_type = LUA_TNIL;
    int32_t _id = 0;
    int32_t _children_count = 0;
    std::string _value_text;
    std::string _type_text;
    DebugVariable* _parent;
    const lua_Debug* _frame;
    int32_t _index;
    int32_t _kind;
    int32_t _key_kind;
    bool _query_value;
    std::vector<std::unique_ptr<DebugVariable>> _children;
};

// The float text the stream gives (6 significant digits).
std::string debug_number_text(lua_Number value);

} // namespace kvl
