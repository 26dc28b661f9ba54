#include "korvelx/script/remotedebugger/debug_variable.h"

#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/debugger/lua_debugger.h"
#include "korvelx/script/debugger/lua_profiler.h"
#include "korvelx/script/remotedebugger/debug_variable_registry.h"
#include "korvelx/script/remotedebugger/debugger_channel.h"
#include "korvelx/script/remotedebugger/debugger_framing.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace kvl {

namespace {

constexpr const char* kUnmanaged = "# Unmanaged #";
constexpr int kListingLines = 10;

// Calls the metamethod named by upvalue-free argument 2 on argument 1;
// nil when there is none.
int call_meta_function(lua_State* L) {
    if (!luaL_callmeta(L, 1, lua_tostring(L, 2)))
        lua_pushnil(L);
    return 1;
}

// Pushes the result of the object's metamethod name, called protected: a
// getter that fails must not end the stop. False (nothing pushed) on error.
bool push_meta_result(lua_State* L, int object, const std::string& name) {
    object = object < 0 ? lua_gettop(L) + object + 1 : object;
    lua_pushcfunction(L, call_meta_function);
    lua_pushvalue(L, object);
    lua_pushstring(L, name.c_str());
    if (lua_pcall(L, 2, 1, 0) != 0) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

int32_t count_entries(lua_State* L, int table) {
    table = table < 0 ? lua_gettop(L) + table + 1 : table;
    int32_t count = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        lua_pop(L, 1);
        ++count;
    }
    return count;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The lines of the file the source names, else of the source text itself.
std::vector<std::string> source_lines(const std::string& source) {
    if (source.find('\n') == std::string::npos) {
        try {
            if (file_exists(source)) {
                Archive archive = VirtualFileSystem::instance()->open(source, "r", "", 0);
                if (is_valid_archive(archive)) {
                    std::vector<std::string> lines;
                    std::string line;
                    while (archive.position() < archive.size()) {
                        archive.read_line(line);
                        lines.push_back(line);
                    }
                    archive.close();
                    return lines;
                }
            }
        } catch (const std::exception&) {
            // An unreadable file lists from the source text instead.
        }
    }
    return split_lines(source);
}

} // namespace

std::string debug_number_text(lua_Number value) {
    // What a stream's default float output gives: "%g" with 6 digits in the
    // C locale, without a stream made for every number.
    char digits[32];
    const std::to_chars_result end =
        std::to_chars(digits, digits + sizeof digits, static_cast<float>(value), std::chars_format::general, 6);
    return std::string(digits, end.ptr);
}

DebugVariable::DebugVariable(lua_State* L, DebugVariableRegistry& registry, std::string name, DebugVariable* parent,
                             int32_t kind, int32_t index, const lua_Debug* frame, int32_t key_kind, bool read_only)
    : _state(L), _name(std::move(name)), _parent(parent), _frame(frame), _index(index), _kind(kind),
      _key_kind(key_kind), _query_value(read_only) {
    _lua_type = lua_type(L, -1);
    describe();
    _id = registry.add(this);
    lua_pop(L, 1);
}

void DebugVariable::describe() {
    lua_State* L = _state;
    switch (_lua_type) {
    case LUA_TNIL: _value_text = "nil"; _type_text = "Nil"; break;
    case LUA_TBOOLEAN:
        _value_text = lua_toboolean(L, -1) ? "true" : "false";
        _type_text = "Bool";
        break;
    case LUA_TLIGHTUSERDATA: _value_text = _type_text = "Lightuserdata"; break;
    case LUA_TNUMBER:
        _value_text = debug_number_text(lua_tonumber(L, -1));
        _type_text = "Number";
        break;
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        _value_text.reserve(length + 2);
        _value_text += '"';
        _value_text.append(text, length);
        _value_text += '"';
        _type_text = "String";
        break;
    }
    case LUA_TTABLE:
        lua_pushstring(L, "script_value");
        lua_rawget(L, -2);
        if (lua_isboolean(L, -1)) {
            lua_pop(L, 1);
            lua_pushstring(L, "type_name");
            lua_rawget(L, -2);
            _value_text = lua_type(L, -1) == LUA_TSTRING
                              ? "[" + std::string(lua_tostring(L, -1)) + " metatable]"
                              : std::string("[Metatable]");
            lua_pop(L, 1);
            _type_text = "Metatable";
        } else {
            lua_pop(L, 1);
            _type_text = "Table";
            _children_count = count_entries(L, -1);
        }
        break;
    case LUA_TFUNCTION: describe_function(); break;
    case LUA_TUSERDATA:
        if (script::is_reference_userdata(L, -1))
            describe_engine_userdata(true);
        else if (script::is_value_userdata(L, -1))
            describe_engine_userdata(false);
        else
            _value_text = "Userdata", _type_text = "UserData";
        break;
    case LUA_TTHREAD: _value_text = _type_text = "Thread"; break;
    default:
        _value_text = "()";
        _type_text = lua_typename(L, _lua_type);
        break;
    }
}

void DebugVariable::describe_function() {
    lua_State* L = _state;
    _type_text = "Function";
    lua_Debug record;
    lua_pushvalue(L, -1);
    lua_getinfo(L, ">nS", &record);
    if (record.name)
        _value_text = std::string(record.name) + " : ";
    const bool lua_function = record.what && std::strcmp(record.what, "C") != 0;
    if (!lua_function || !record.source || record.source[0] == '@') {
        _value_text += kUnmanaged;
        return;
    }
    const std::string source = record.source;
    _value_text += normalize_source_name(source, LuaProfiler::short_file_names()) + " [" +
                   std::to_string(record.linedefined) + "]   \n\n";
    const std::vector<std::string> lines = source_lines(source);
    const int last_line = static_cast<int>(lines.size());
    const int first = record.linedefined < 1 ? 1 : record.linedefined;
    const int last = std::min(first + kListingLines, last_line);
    for (int number = first; number <= last; ++number)
        _value_text += lines[static_cast<std::size_t>(number - 1)] + "\n";
    if (last < last_line)
        _value_text += "\n...";
}

void DebugVariable::describe_engine_userdata(bool reference) {
    lua_State* L = _state;
    const int object = lua_gettop(L);
    if (luaL_getmetafield(L, object, "__properties")) {
        const bool is_table = lua_istable(L, -1);
        if (is_table)
            _children_count = count_entries(L, -1);
        lua_pop(L, 1);
        if (!is_table) {
            _type_text = "!! Invalid Table !!";
            return;
        }
    }
    if (luaL_getmetafield(L, object, "__tostring")) {
        lua_pop(L, 1);
        if (push_meta_result(L, object, "__tostring")) {
            if (lua_isstring(L, -1))
                _value_text = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }
    _type_text = "UserData";
    if (luaL_getmetafield(L, object, "type_name")) {
        if (lua_type(L, -1) == LUA_TSTRING)
            _type_text = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    if (!reference)
        _type_text += " [Value]";
    else
        _type_text += script::refers_to_dead_object(L, object) ? " [DeadRef]" : " [Ref]";
}

void DebugVariable::write(DebuggerChannel& channel) {
    channel.send_parts({_name, "|", DecimalText(_lua_type), "|", DecimalText(_id), _query_value ? "|1" : "|0"}, true);
    channel.send_parts({DecimalText(_children_count), "|", _value_text, "|", _type_text}, true);
}

std::string DebugVariable::path() const {
    if (!_parent)
        return (_kind == DEBUG_VARIABLE_LOCAL ? "[L] " : "[U] ") + _name;
    if (!_name.empty() && _name[0] == '[')
        return _parent->path() + _name;
    return _parent->path() + "[" + _name + "]";
}

void DebugVariable::push_value() const {
    lua_State* L = _state;
    switch (_kind) {
    case DEBUG_VARIABLE_LOCAL:
        if (!_frame || !lua_getlocal(L, _frame, _index))
            lua_pushnil(L);
        return;
    case DEBUG_VARIABLE_UPVALUE: {
        lua_Debug function_record = *_frame;
        lua_getinfo(L, "f", &function_record);
        if (!lua_getupvalue(L, -1, _index))
            lua_pushnil(L);
        lua_remove(L, -2);
        return;
    }
    case DEBUG_VARIABLE_TABLE_ENTRY: {
        KVL_CHECK_MSG(_parent != 0 && _index >= 0, "Invalid table access");
        _parent->push_value();
        const int table = lua_gettop(L);
        lua_pushnil(L); // the value when the table changed under us
        if (lua_istable(L, table)) {
            lua_pushnil(L);
            for (int32_t position = 0; lua_next(L, table) != 0; ++position) {
                if (position == _index) {
                    lua_replace(L, table + 1);
                    lua_pop(L, 1);
                    break;
                }
                lua_pop(L, 1);
            }
        }
        lua_replace(L, table);
        return;
    }
    case DEBUG_VARIABLE_PROPERTY:
        KVL_CHECK_MSG(_parent != 0, "Invalid query value access");
        _parent->push_value();
        if (!push_meta_result(L, -1, _name))
            lua_pushnil(L);
        lua_remove(L, -2);
        return;
    case DEBUG_VARIABLE_GLOBALS: lua_pushvalue(L, LUA_GLOBALSINDEX); return;
    default: KVL_CHECK(false);
    }
}

void DebugVariable::set_value() {
    KVL_CHECK_MSG(!_query_value, "Cannot set a query value!");
    lua_State* L = _state;
    const int top = lua_gettop(L);
    if (_parent) {
        _parent->push_value();
        // Only a table entry has a parent that is not read-only; the table may
        // since have been replaced by something else.
        if (lua_istable(L, -1) && _key_kind != DEBUG_KEY_OTHER) {
            if (_key_kind == DEBUG_KEY_NUMBER)
                lua_pushnumber(L, static_cast<lua_Number>(std::strtod(_name.c_str() + 1, nullptr)));
            else
                lua_pushstring(L, _name.c_str());
            lua_pushvalue(L, top);
            lua_rawset(L, -3);
        }
    } else if (_kind == DEBUG_VARIABLE_LOCAL && _frame) {
        lua_pushvalue(L, top);
        lua_setlocal(L, _frame, _index);
    }
    lua_settop(L, top);
    _children.clear();
}

void DebugVariable::fill_children(DebugVariableRegistry& registry) {
    lua_State* L = _state;
    const int top = lua_gettop(L);
    push_value();
    const int value = lua_gettop(L);
    if (lua_istable(L, value)) {
        _children.reserve(static_cast<std::size_t>(_children_count));
        lua_pushnil(L);
        for (int32_t position = 0; lua_next(L, value) != 0; ++position) {
            std::string name;
            int32_t key_kind = DEBUG_KEY_OTHER;
            const int key_type = lua_type(L, -2);
            if (key_type == LUA_TSTRING) {
                name = lua_tostring(L, -2);
                key_kind = DEBUG_KEY_TEXT;
            } else if (key_type == LUA_TNUMBER) {
                name = "[" + debug_number_text(lua_tonumber(L, -2)) + "]";
                key_kind = DEBUG_KEY_NUMBER;
            } else {
                name = std::string("[<") + lua_typename(L, key_type) + ">]";
            }
            _children.push_back(std::make_unique<DebugVariable>(L, registry, std::move(name), this, DEBUG_VARIABLE_TABLE_ENTRY,
                                                                position, _frame, key_kind, _query_value));
        }
        lua_settop(L, top);
        return;
    }
    if (!luaL_getmetafield(L, value, "__properties") || !lua_istable(L, -1)) {
        lua_settop(L, top);
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "Cannot retrieve properties!");
    }
    const int properties = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, properties) != 0) {
        if (lua_type(L, -1) != LUA_TSTRING) {
            lua_settop(L, top);
            throw_check_failure(KVL_SOURCE_PATH, __LINE__, "lua_type( L, -1 ) == LUA_TSTRING",
                                "Invalid property index type");
        }
        const std::string name = lua_tostring(L, -1);
        lua_pop(L, 1);
        if (!push_meta_result(L, value, name)) {
            log_err << "[RemoteDebugger] Cannot fetch member: " << name
                    << ". Notify an engine programmer so that he can fix it!" << std::endl;
            lua_pushstring(L, "<Cannot fetch value>");
        }
        _children.push_back(std::make_unique<DebugVariable>(L, registry, name, this, DEBUG_VARIABLE_PROPERTY, 0,
                                                            _frame, DEBUG_KEY_OTHER, true));
    }
    lua_settop(L, top);
}

void DebugVariable::send_children(DebuggerChannel& channel, DebugVariableRegistry& registry) {
    KVL_CHECK_MSG(_children_count > 0, without_children_text);
    if (_children.empty())
        fill_children(registry);
    for (const auto& child : _children)
        child->write(channel);
}

} // namespace kvl
