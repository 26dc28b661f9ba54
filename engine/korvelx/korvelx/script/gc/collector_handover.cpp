#include "korvelx/script/gc/collector_handover.h"

#include "korvelx/script/gc/background_gc.h"
#include "korvelx/script/interpreter.h"

#include <exception>

namespace kvl {

void collect_during_freeze(LuaInterpreter& interpreter, BackgroundGarbageCollector& collector,
                           const std::function<void()>& freeze) {
    LuaInterpreter::clear_current_if(&interpreter);
    interpreter.set_active(false);
    LuaInterpreter::set_in_garbage_thread(true);
    collector.begin(interpreter.state());

    std::exception_ptr freeze_error;
    try {
        freeze();
    } catch (...) {
        // The state is taken back before the error goes on.
        freeze_error = std::current_exception();
    }

    LuaInterpreter::set_in_garbage_thread(false);
    LuaInterpreter::restore_current(&interpreter);
    interpreter.set_active(true);
    collector.end();
    if (freeze_error)
        std::rethrow_exception(freeze_error);
}

} // namespace kvl
