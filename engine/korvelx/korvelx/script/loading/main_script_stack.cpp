#include "korvelx/script/loading/main_script_stack.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/debugger/lua_debugger.h"
#include "korvelx/utility/threads/thread_registry.h"

namespace kvl {

std::string main_script_stack() {
    if (!ThreadRegistry::in_thread_or_unregistered(MAIN_THREAD) || LuaInterpreter::in_garbage_thread())
        return {};
    LuaInterpreter* main = LuaInterpreter::current();
    if (!main)
        return {};
    return LuaDebugger(main->state()).stack_trace(0);
}

} // namespace kvl
