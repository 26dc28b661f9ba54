#include "korvelx/script/remotedebugger/lua_debug_stack.h"

#include "korvelx/script/debugger/lua_profiler.h"
#include "korvelx/script/remotedebugger/debugger_channel.h"

#include <string>

namespace kvl {

namespace {

constexpr const char* kUnmanagedSource = "# Unmanaged #";
constexpr int kMostLocals = 99999;

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

LuaRemoteDebuggerImpl::LuaDebugStack::LuaDebugStack(LuaDebugger& debugger, DebugVariableRegistry& registry,
                                                     int level) {
    if (!debugger.get_info(level, _record))
        return;
    _valid = true;
    lua_State* L = debugger.state();
    _number = level + 1;
    const std::string source = _record.source ? _record.source : "";
    const bool short_names = LuaProfiler::short_file_names();
    if (_record.source && source[0] != '@' && source != "=[C]")
        _file = normalize_source_name(source, short_names);
    else if (_record.source && source[0] == '@' && ends_with(source, ".lua"))
        _file = normalize_source_name(source, short_names);
    else
        _file = kUnmanagedSource;
    _name_kind = _record.namewhat ? _record.namewhat : "";
    if (_name_kind.empty() && _file == kUnmanagedSource)
        _name_kind = (!_record.source || source == "=[C]") ? "???" : source;
    _current_line = _record.currentline;
    _function_name = _record.name ? _record.name : "???";

    auto next = std::make_unique<LuaDebugStack>(debugger, registry, level + 1);
    if (next->valid())
        _next = std::move(next);

    for (int i = 1; i <= kMostLocals; ++i) {
        const char* name = lua_getlocal(L, &_record, i);
        if (!name)
            break;
        _locals.push_back(std::make_unique<DebugVariable>(L, registry, name, nullptr, DEBUG_VARIABLE_LOCAL, i,
                                                          &_record, DEBUG_KEY_TEXT, false));
    }
    lua_Debug function_record = _record;
    lua_getinfo(L, "uf", &function_record);
    for (int i = 1; i <= function_record.nups; ++i) {
        const char* name = lua_getupvalue(L, -1, i);
        if (!name)
            break;
        _upvalues.push_back(std::make_unique<DebugVariable>(L, registry, name, nullptr, DEBUG_VARIABLE_UPVALUE, i,
                                                            &_record, DEBUG_KEY_TEXT, false));
    }
    lua_pop(L, 1);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    _globals = std::make_unique<DebugVariable>(L, registry, "[GLOBAL]", nullptr, DEBUG_VARIABLE_GLOBALS, 0, nullptr,
                                               DEBUG_KEY_OTHER, false);
}

int32_t LuaRemoteDebuggerImpl::LuaDebugStack::count() const {
    if (!_valid)
        return 0;
    return 1 + (_next ? _next->count() : 0);
}

std::string LuaRemoteDebuggerImpl::LuaDebugStack::frame_line() const {
    return std::to_string(_number) + "|" + _file + "|" + std::to_string(_current_line) + "|" + _function_name + "|" +
           _name_kind + "|" + std::to_string(_locals.size()) + "|" + std::to_string(_upvalues.size());
}

void LuaRemoteDebuggerImpl::LuaDebugStack::write(DebuggerChannel& channel) {
    if (!_valid)
        return;
    channel.send(frame_line(), true);
    for (const auto& variable : _locals)
        variable->write(channel);
    for (const auto& variable : _upvalues)
        variable->write(channel);
    _globals->write(channel);
    if (_next)
        _next->write(channel);
}

} // namespace kvl
