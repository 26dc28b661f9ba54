#pragma once
// The model of one level of a suspended script's stack, with its locals,
// upvalues and the global table, and (owned) the model of the next level.
// Deeper levels are built first, so their variables take the smaller ids.
#include "korvelx/script/remotedebugger/debug_variable.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger_impl.h"

#include <memory>
#include <string>
#include <vector>

namespace kvl {

class LuaRemoteDebuggerImpl::LuaDebugStack : public LuaDebugStreamable {
public:
    LuaDebugStack(LuaDebugger& debugger, DebugVariableRegistry& registry, int level);

    // The number of valid levels from this one on.
    int32_t count() const;
    // The frame line, the two lines of each local, upvalue and the globals,
    // then the next level.
    void write(DebuggerChannel& channel) override;

    bool valid() const { return _valid; }
    std::string frame_line() const;
    const std::vector<std::unique_ptr<DebugVariable>>& locals() const { return _locals; }
    const std::vector<std::unique_ptr<DebugVariable>>& upvalues() const { return _upvalues; }
    const DebugVariable* globals() const { return _globals.get(); }
    const LuaDebugStack* next() const { return _next.get(); }

private:
    bool _valid = false;
    int32_t _number = 0;
    int32_t _current_line = 0;
    std::string _file;
    std::string _function_name;
    std::string _name_kind;
    std::unique_ptr<LuaDebugStack> _next;
    std::vector<std::unique_ptr<DebugVariable>> _locals;
    std::vector<std::unique_ptr<DebugVariable>> _upvalues;
    std::unique_ptr<DebugVariable> _globals;
    lua_Debug _record{};
};

} // namespace kvl
