#pragma once
// The process-wide list of live debuggers, in order of construction.
// Short-lived debuggers come and go on the main and the loading thread at
// once, so every use takes the lock.
#include "platform/threads/critical_section.h"

#include <vector>

namespace kvl {

class LuaDebugger;

struct DebuggerList {
    platform::CriticalSection lock{4000};
    std::vector<LuaDebugger*> debuggers;

    bool contains(const LuaDebugger* debugger);
};

DebuggerList& debugger_list();

} // namespace kvl
