#pragma once
// Everything of a suspended script's model that can be written to the
// debugger program.
namespace kvl {

class DebuggerChannel;

struct LuaDebugStreamable {
    virtual void write(DebuggerChannel& channel) = 0;
    virtual ~LuaDebugStreamable() = default;
};

} // namespace kvl
